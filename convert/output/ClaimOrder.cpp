/*
 * Keeps one flag per job and m_next, the lowest index not yet released, both guarded by m_mutex; a
 * waiter sleeps until m_next reaches its index.
 */
#include "convert/output/ClaimOrder.h"

#include <QMutexLocker>

#include <algorithm>

ClaimOrder::ClaimOrder(int JobCount, const std::atomic_bool *Stop)
    : m_released(std::max(JobCount, 0), false)
    , m_stop(Stop)
{}

bool ClaimOrder::waitTurn(int Index)
{
    QMutexLocker lock(&m_mutex);
    while (m_next < Index) {
        if (m_stop && m_stop->load())
            return false;
        // The timeout is only a safety net; release() and wakeAll() wake the waiters.
        m_changed.wait(&m_mutex, 100);
    }
    return !(m_stop && m_stop->load());
}

void ClaimOrder::release(int Index)
{
    QMutexLocker lock(&m_mutex);
    if (Index < 0 || Index >= int(m_released.size()) || m_released[Index])
        return;
    m_released[Index] = true;
    // Turns may end out of order: with 1 and 2 released first, m_next stays 0 until release(0)
    // moves it to 3.
    while (m_next < int(m_released.size()) && m_released[m_next])
        ++m_next;
    m_changed.wakeAll();
}

void ClaimOrder::wakeAll()
{
    QMutexLocker lock(&m_mutex);
    m_changed.wakeAll();
}
