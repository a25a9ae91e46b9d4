#pragma once

#include "convert/system/PrivateFolder.h"

#include <QString>
#include <QStringList>

#include <optional>

// One pictrail-worker process and the private folder it keeps its temporary files in.
class FastWorker
{
public:
    FastWorker() = default;
    ~FastWorker() { end(); }
    FastWorker(const FastWorker &) = delete;
    FastWorker &operator=(const FastWorker &) = delete;

    bool running() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    int fd() const { return m_fd; }

    // Starts the worker and waits for its hello. False with *Error set.
    bool start(QString *Error) { return launch(Error) && awaitHello(Error); }
    // The two halves of start(): the process started, then its hello heard. Launched on the
    // pool's long-lived thread, a worker may be heard on any thread, so workers starting at once
    // wait for their hellos side by side. False with *Error set (and the worker killed).
    bool launch(QString *Error);
    bool awaitHello(QString *Error);
    // Kills the worker (SIGKILL, the only signal a stuck decoder cannot hold up) and reaps it.
    void kill();
    // Reaps a worker whose socket closed; why it ended, in words ("signal 6", "exit code 3").
    QString reap();
    // What the worker had in the making: hidden files and pages go, the standing claims return.
    QStringList reclaim() const;
    // What the worker last wrote to its standard error, for a reason.
    QString lastMessage() const;

private:
    void end();
    void closeSocket();

    qint64 m_pid = 0;
    int m_fd = -1;
    int m_status = 0;
    std::optional<PrivateFolder> m_folder;
};

// Whether Fd has something to read within TimeoutMs.
bool WaitReadable(int Fd, int TimeoutMs);
