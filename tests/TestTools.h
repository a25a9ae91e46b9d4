#pragma once

// Helpers for the tests that start the real or recording tools (tst_runner, tst_convert).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <utility>

// Sets environment variables for the tools started while it lives, and clears them afterwards.
class ToolEnvironment
{
public:
    ~ToolEnvironment()
    {
        for (const QByteArray &name : std::as_const(m_names))
            qunsetenv(name.constData());
    }
    void set(const char *name, const QByteArray &value)
    {
        qputenv(name, value);
        m_names.append(name);
    }

private:
    QList<QByteArray> m_names;
};

// A folder of stand-ins for the tools (copies of the recording tool, under the tools' names) that
// take their time: each call sleeps SleepMs before it writes anything, so a run stays in progress
// until it is stopped. The sleep is set for every tool started while this lives.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class SlowTools
{
public:
    explicit SlowTools(int SleepMs = 60000)
    {
        const QString recorder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
        for (const char *name : {"magick", "cjpeg", "gs"})
            m_ok = QFile::copy(recorder, m_dir.filePath(QLatin1String(name))) && m_ok;
        m_env.set("RECORDING_TOOL_SLEEP_MS", QByteArray::number(SleepMs));
        m_env.set("RECORDING_TOOL_WRITE_LAST", "converted");
    }
    bool isValid() const { return m_ok && m_dir.isValid(); }
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

private:
    QTemporaryDir m_dir;
    ToolEnvironment m_env;
    bool m_ok = true;
};
