/*
 * Hands a conversion its private folder on first use and lets nested conversions share it. The
 * outermost JobScratch registers itself in Job.scratch; one built while that is set forwards its
 * calls there and owns no folder. With reuse on, emptied folders pass between conversions through
 * a process-wide list guarded by idleMutex.
 */
#include "convert/output/JobScratch.h"

#include "convert/output/ConversionJob.h"
#include "convert/system/SpecialFolders.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <vector>

namespace {

std::atomic_bool reuseFolders{false};

// The folders kept between conversions, each with the prefix it was made with.
struct IdleFolder
{
    QString prefix;
    std::unique_ptr<PrivateFolder> folder;
};

QMutex idleMutex;
std::vector<IdleFolder> idleFolders;

std::unique_ptr<PrivateFolder> takeIdle(const QString &Prefix)
{
    if (!reuseFolders)
        return {};
    // Kept only while the cache folder is the one it was made in, and still private.
    const QString base = PrivateCacheBase();
    QMutexLocker lock(&idleMutex);
    for (auto it = idleFolders.begin(); it != idleFolders.end(); ++it) {
        // The added '/' keeps a sibling such as "base2" from matching "base".
        if (it->prefix == Prefix && !base.isEmpty() &&
            it->folder->path().startsWith(base + QLatin1Char('/'))) {
            std::unique_ptr<PrivateFolder> folder = std::move(it->folder);
            idleFolders.erase(it);
            return folder;
        }
    }
    return {};
}

void giveBack(const QString &Prefix, std::unique_ptr<PrivateFolder> Folder)
{
    constexpr size_t kept = 4;
    // Emptying the folder happens before the lock is taken, so other conversions do not wait for
    // it. A folder that finds four already kept is destroyed on return.
    if (!reuseFolders || !Folder || !Folder->isValid() || !Folder->recycle())
        return;
    QMutexLocker lock(&idleMutex);
    if (idleFolders.size() < kept)
        idleFolders.push_back({Prefix, std::move(Folder)});
}

} // namespace

void JobScratch::KeepFoldersForReuse()
{
    reuseFolders = true;
}

JobScratch::JobScratch(ConversionJob &Job, const char *Prefix)
    : m_job(Job)
    , m_outer(Job.scratch)
    , m_prefix(QLatin1String(Prefix))
{
    // Nested objects hold a plain pointer to this one, so it must outlive them.
    if (!m_outer)
        m_job.scratch = this;
}

JobScratch::~JobScratch()
{
    if (!m_outer)
        m_job.scratch = nullptr;
    giveBack(m_prefix, std::move(m_dir));
}

QString JobScratch::path()
{
    if (m_outer)
        return m_outer->path();
    if (!m_dir)
        m_dir = takeIdle(m_prefix);
    // A folder that could not be made is kept too: later calls return empty without another try,
    // and error() can give its reason.
    if (!m_dir)
        m_dir = std::make_unique<PrivateFolder>(m_prefix);
    return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
}

void JobScratch::noteOutput(const QString &Claim, const QString &Hidden)
{
    // Makes no folder, unlike noteCreated: before path() has made one, the note is dropped.
    if (m_outer)
        m_outer->noteOutput(Claim, Hidden);
    else if (m_dir)
        m_dir->noteOutput(Claim, Hidden);
}

bool JobScratch::noteCreated(const QString &Path, PrivateFolder::Kind What)
{
    if (m_outer)
        return m_outer->noteCreated(Path, What);
    // path() runs first because it sets m_dir.
    return !path().isEmpty() && m_dir->noteCreated(Path, What);
}

QString JobScratch::error() const
{
    if (m_outer)
        return m_outer->error();
    return m_dir && !m_dir->error().isEmpty() ? m_dir->error() : NoFolderReason();
}

QString JobScratch::NoFolderReason()
{
    return QStringLiteral("cannot create a folder in %1/")
        .arg(GetSpecialFolder(CSIDL_INTERNET_CACHE));
}
