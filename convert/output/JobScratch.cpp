/*
 * Registers the outermost scratch in Job.scratch; one built while that is set keeps it as m_outer
 * and forwards to it, so the outer one must outlive it.
 */
#include "convert/output/JobScratch.h"

#include "convert/output/ConversionJob.h"
#include "convert/system/SpecialFolders.h"

JobScratch::JobScratch(ConversionJob &Job, const char *Prefix)
    : m_job(Job)
    , m_outer(Job.scratch)
    , m_prefix(QLatin1String(Prefix))
{
    if (!m_outer)
        m_job.scratch = this;
}

JobScratch::~JobScratch()
{
    if (!m_outer)
        m_job.scratch = nullptr;
}

QString JobScratch::path()
{
    if (m_outer)
        return m_outer->path();
    // m_dir stays set even when invalid, so a failed folder is not tried again and error() can
    // still give its reason.
    if (!m_dir)
        m_dir.emplace(m_prefix);
    return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
}

// Does not make the folder: until path() or noteCreated() has done so, the note is dropped.
void JobScratch::noteOutput(const QString &Claim, const QString &Hidden)
{
    if (m_outer)
        m_outer->noteOutput(Claim, Hidden);
    else if (m_dir)
        m_dir->noteOutput(Claim, Hidden);
}

bool JobScratch::noteCreated(const QString &Path, PrivateFolder::Kind What)
{
    if (m_outer)
        return m_outer->noteCreated(Path, What);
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
