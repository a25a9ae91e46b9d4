#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal of the Qt event loop. The handler only writes a byte
// into a pipe (all a signal handler may safely do); a notifier on the pipe's other end brings it
// to the main thread, where the run can be stopped in an orderly way. SIGPIPE is ignored while
// it lives, so a closed standard output is an error to handle. One object per process.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool isValid() const { return m_notifier != nullptr; }

signals:
    // Once per signal received; Number is the signal's number.
    void received(int Number);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
