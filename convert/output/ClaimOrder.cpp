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
    if (m_next < Index) {
        QWaitCondition mine;
        m_waiting[Index] = &mine;
        while (m_next < Index && !(m_stop && m_stop->load())) {
            // The timeout is only a safety net; release() and wakeAll() wake the waiter.
            mine.wait(&m_mutex, 100);
        }
        m_waiting.erase(Index);
    }
    return !(m_stop && m_stop->load());
}

void ClaimOrder::release(int Index)
{
    QMutexLocker lock(&m_mutex);
    if (Index < 0 || Index >= int(m_released.size()) || m_released[Index])
        return;
    m_released[Index] = true;
    const int before = m_next;
    while (m_next < int(m_released.size()) && m_released[m_next])
        ++m_next;
    if (m_next == before)
        return;
    // Only the job whose turn it now is can go on; the others sleep through this release.
    for (auto waiter = m_waiting.begin(); waiter != m_waiting.end() && waiter->first <= m_next;
         ++waiter)
        waiter->second->wakeOne();
}

void ClaimOrder::wakeAll()
{
    QMutexLocker lock(&m_mutex);
    for (const auto &waiter : m_waiting)
        waiter.second->wakeOne();
}
