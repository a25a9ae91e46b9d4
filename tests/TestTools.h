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
