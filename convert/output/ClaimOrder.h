#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <map>
#include <vector>

// Lets parallel conversions claim their output names in list order, so files that compete for one
// name get the names a run of one file after another would give them. Job k may claim once every
// job before it has claimed (or given up its turn); it then gives its turn up itself. Jobs are
// started in list order, so a job only ever waits for jobs already running.
class ClaimOrder
{
public:
    explicit ClaimOrder(int JobCount, const std::atomic_bool *Stop = nullptr);
    virtual ~ClaimOrder() = default;

    // Blocks until every job before Index has given up its turn. False when the run is being
    // stopped: the caller claims nothing then. A worker process asks its parent's order instead
    // (see WorkerMain).
    virtual bool waitTurn(int Index);
    // Gives up the turn of Index; later calls for the same index do nothing.
    virtual void release(int Index);
    // Wakes every waiter so it can see the stop request.
    void wakeAll();

private:
    QMutex m_mutex;
    // The jobs waiting for their turn, each on a condition of its own: a turn given up wakes the
    // job whose turn it now is, not every job that waits. With many jobs and small files, waking
    // them all made each handover cost a wake-up per job.
    std::map<int, QWaitCondition *> m_waiting;
    std::vector<bool> m_released;
    int m_next = 0; // the first job that has not given up its turn
    const std::atomic_bool *m_stop;
};

// One job's place in a ClaimOrder; gives the turn up when it goes, whatever happened.
class ClaimTicket
{
public:
    ClaimTicket(ClaimOrder *Order, int Index)
        : m_order(Order)
        , m_index(Index)
    {}
    ~ClaimTicket() { release(); }
    ClaimTicket(const ClaimTicket &) = delete;
    ClaimTicket &operator=(const ClaimTicket &) = delete;

    bool waitTurn() { return !m_order || m_order->waitTurn(m_index); }
    void release()
    {
        if (m_order)
            m_order->release(m_index);
    }

private:
    ClaimOrder *m_order;
    int m_index;
};
