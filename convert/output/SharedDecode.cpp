/*
 * Makes each key's picture once, through a table guarded by a mutex: the first caller enters an
 * unready entry, decodes unlocked, then publishes the path and wakes the waiters.
 */
#include "convert/output/SharedDecode.h"

#include <QMutexLocker>

QString SharedDecode::picture(const QString &Key,
                              const std::function<QString(const QString &Folder)> &Make,
                              bool GiveWay)
{
    QMutexLocker lock(&m_mutex);
    if (m_entries.contains(Key)) {
        // Settled once before the wait, so a release is always paired with a reserve.
        const bool giveWay = GiveWay && !m_entries.value(Key).ready && m_release && m_reserve;
        if (giveWay)
            m_release();
        // All keys share one condition, so a wake may concern another key.
        while (!m_entries.value(Key).ready)
            m_made.wait(&m_mutex);
        if (giveWay)
            m_reserve();
        return m_entries.value(Key).path;
    }
    m_entries.insert(Key, {});
    if (!m_folder)
        m_folder.emplace(QStringLiteral("decode"));
    const QString folder = m_folder->isValid() ? m_folder->path() + QLatin1Char('/') : QString();
    // The others wait on the condition, not on the lock: the decode runs unlocked.
    lock.unlock();
    const QString path = folder.isEmpty() ? QString() : Make(folder);
    lock.relock();
    // A failed decode is marked ready too, with an empty path, and is not retried.
    m_entries[Key] = {true, path};
    m_made.wakeAll();
    return path;
}
