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

    // While On (from the start), a signal ends the process at once with exit code 130 instead:
    // for the time before any tool runs (reading a path list, walking folders), when there is
    // nothing to clean up and the event loop may not be reached for a long while.
    static void setExitAtOnce(bool On);

signals:
    // Once per signal received; Number is the signal's number.
    void received(int Number);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
