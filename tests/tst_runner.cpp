#include "TestEnv.h"
#include "TestTools.h"

#include "convert/system/Runner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// How the Microsoft C runtime splits a command line into argv, for the words after the program.
static QStringList splitWindowsArguments(const QString &line)
{
    // The program name: up to the closing quote, no escapes.
    qsizetype i = 0;
    if (line.startsWith(QLatin1Char('"')))
        i = line.indexOf(QLatin1Char('"'), 1) + 1;
    QStringList words;
    while (true) {
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        if (i >= line.size())
            break;
        QString word;
        bool quoted = false;
        while (i < line.size()) {
            const QChar c = line[i];
            if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))
                break;
            if (c == QLatin1Char('\\')) {
                qsizetype n = 0;
                while (i < line.size() && line[i] == QLatin1Char('\\')) {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == QLatin1Char('"')) {
                    word.append(QString(n / 2, QLatin1Char('\\')));
                    if (n % 2 == 1) {
                        word.append(QLatin1Char('"'));
                        ++i;
                    }
                } else {
                    word.append(QString(n, QLatin1Char('\\')));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    word.append(QLatin1Char('"'));
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            word.append(c);
            ++i;
        }
        words.append(word);
    }
    return words;
}

class TestRunner : public QObject
{
    Q_OBJECT

private:
    QString recordingTool() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
    }

private slots:
    void windowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("expected");
        const QString tool = QStringLiteral("\"C:\\Program Files\\P\\vendor\\magick.exe\"");
        QTest::newRow("no arguments") << QStringList{} << tool;
        QTest::newRow("plain words") << QStringList{"-quality", "75", "C:\\t\\a.png[0]"}
                                     << tool + " -quality 75 C:\\t\\a.png[0]";
        QTest::newRow("blank") << QStringList{"BMP3:C:\\t\\a b.bmp"}
                               << tool + " \"BMP3:C:\\t\\a b.bmp\"";
        QTest::newRow("empty argument") << QStringList{"a", "", "b"} << tool + " a \"\" b";
        QTest::newRow("tab") << QStringList{"a\tb"} << tool + " \"a\tb\"";
        QTest::newRow("quote") << QStringList{"say \"hi\""} << tool + " \"say \\\"hi\\\"\"";
        QTest::newRow("quote without blank") << QStringList{"a\"b"} << tool + " \"a\\\"b\"";
        QTest::newRow("backslashes before a quote")
            << QStringList{"a\\\\\"b"} << tool + " \"a\\\\\\\\\\\"b\"";
        QTest::newRow("trailing backslash in quotes")
            << QStringList{"C:\\a b\\"} << tool + " \"C:\\a b\\\\\"";
        QTest::newRow("backslashes elsewhere stay")
            << QStringList{"C:\\a\\\\b\\"} << tool + " C:\\a\\\\b\\";
        QTest::newRow("leading dash and percent")
            << QStringList{"-sOutputFile=C:\\x\\100%%-%03d.bmp"}
            << tool + " -sOutputFile=C:\\x\\100%%-%03d.bmp";
    }

    void windowsCommandLine()
    {
        QFETCH(QStringList, params);
        QFETCH(QString, expected);
        const QString tool = QStringLiteral("C:\\Program Files\\P\\vendor\\magick.exe");
        const QString line = WindowsCommandLine(tool, params);
        QCOMPARE(line, expected);
        // The program splits it back into exactly the words it was given.
        QCOMPARE(splitWindowsArguments(line), params);
    }

    void capture_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QByteArray() << 1 << QByteArray() << QString();
        QTest::newRow("standard error only")
            << QByteArray() << 1 << QByteArray("convert: warning\n")
            << QStringLiteral("convert: warning\n");
        QTest::newRow("both, in order written")
            << QByteArray("out\n") << 1 << QByteArray("err\n") << QStringLiteral("out\nerr\n");
        // 254 ASCII bytes put the two bytes of the e-acute on each side of a 255-byte read.
        QTest::newRow("character split across reads")
            << QByteArray(254, 'a') + "\xc3\xa9z" << 1 << QByteArray()
            << QString(254, QLatin1Char('a')) + QStringLiteral("\u00e9z");
        // 1 MiB of four-byte groups with a three-byte character: every read size splits some.
        QTest::newRow("one megabyte") << QByteArray("x\xe7\x8c\xab") << 262144 << QByteArray()
                                      << QStringLiteral("x\u732b").repeated(262144);
        QTest::newRow("invalid UTF-8") << QByteArray("ok \xff\xfe!") << 1 << QByteArray()
                                       << QStringLiteral("ok \ufffd\ufffd!");
    }

    void capture()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, repeat);
        QFETCH(QByteArray, error);
        QFETCH(QString, expected);
        ToolEnvironment env;
        if (!output.isEmpty()) {
            env.set("RECORDING_TOOL_OUTPUT", output);
            env.set("RECORDING_TOOL_REPEAT", QByteArray::number(repeat));
        }
        if (!error.isEmpty())
            env.set("RECORDING_TOOL_STDERR", error);

        const QString text = RunAndCapture(recordingTool(), {});
        QCOMPARE(text.size(), expected.size());
        QCOMPARE(text, expected);
    }

    // The arguments arrive as given, and the call returns only once the tool has ended, even
    // when the tool closed its output long before.
    void argumentsAndWaitForEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        const QString marker = dir.filePath(QStringLiteral("-written at the end %d \"x\".txt"));
        const QStringList params{QStringLiteral("a b"),          QString(),
                                 QStringLiteral("\"q\""),        QStringLiteral("-resize"),
                                 QStringLiteral("50%"),          QStringLiteral("$(touch x) `y` *"),
                                 QStringLiteral("\u00fc\u732b"), marker};
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_SLEEP_MS", "300");
        env.set("RECORDING_TOOL_WRITE_LAST", "done");

        QCOMPARE(RunAndCapture(recordingTool(), params), QString());

        QFile marks(marker);
        QVERIFY(marks.open(QIODevice::ReadOnly));
        QCOMPARE(marks.readAll(), QByteArray("done"));
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.takeFirst(), QStringLiteral("---"));
        QCOMPARE(lines, params);
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/x")));
    }

    void toolThatCannotStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("createFile");
        QTest::newRow("missing executable") << QStringLiteral("no-such-tool") << false;
        QTest::newRow("not executable") << QStringLiteral("plain-file") << true;
    }

    void toolThatCannotStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, createFile);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        if (createFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho started\n");
        }
        QCOMPARE(RunAndCapture(path, {QStringLiteral("-version")}), QString());
        QCOMPARE(RunAndCapture(path, {}), QString());
    }

    void toolFolderWithBlanks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Program Files/my tools"));
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/magick");
        QVERIFY(QFile::copy(recordingTool(), tool));
        const QString cwdLog = dir.filePath(QStringLiteral("cwd.txt"));
        ToolEnvironment env;
        env.set("RECORDING_TOOL_OUTPUT", "ran");
        env.set("RECORDING_TOOL_CWD_LOG", cwdLog.toUtf8());

        QCOMPARE(RunAndCapture(tool, {}), QStringLiteral("ran"));

        QFile log(cwdLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QFileInfo(QString::fromUtf8(log.readAll())).canonicalFilePath(),
                 QFileInfo(folder).canonicalFilePath());
    }
};

PICTRAIL_TEST_MAIN_CORE(TestRunner)
#include "tst_runner.moc"
