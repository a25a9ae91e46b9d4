#pragma once

// Every test program runs with its own temporary HOME and XDG folders, so no test reads or
// writes the user's real settings, desktop or cache, and every run starts from an empty store.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestEnvironment
{
public:
    TestEnvironment()
    {
        const QString home = m_dir.path();
        for (const char *sub : {"config", "cache", "data", "runtime", "Desktop"})
            QDir(home).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toUtf8());
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
        // A fixed interface language unless a test asks for another one.
        if (qEnvironmentVariableIsEmpty("PICTRAIL_TEST_KEEP_LOCALE")) {
            qunsetenv("LC_ALL");
            qunsetenv("LC_MESSAGES");
            qunsetenv("LANGUAGE");
            qputenv("LANG", "en_US.UTF-8");
        }
    }

    QString home() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Like QTEST_MAIN / QTEST_GUILESS_MAIN, with the isolated environment set up first. Tests of the
// core library link no widgets, so QApplication is only known where Qt Widgets is linked.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define PICTRAIL_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnvironment env;                                                                       \
        QApplication app(argc, argv);                                                              \
        TestClass tc;                                                                              \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
#endif

#define PICTRAIL_TEST_MAIN_CORE(TestClass)                                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnvironment env;                                                                       \
        QCoreApplication app(argc, argv);                                                          \
        TestClass tc;                                                                              \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
