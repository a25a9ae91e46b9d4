#pragma once

#include "convert/system/PrivateFolder.h"

#include <QString>

#include <memory>

struct ConversionJob;

// The private folder of one conversion, made when first needed and removed with everything in it
// when the conversion ends; the tools keep their temporary files in it. A conversion nested in
// another (the pages of a document, a file handed from one engine to the other) uses the outer
// one's. Its lock keeps it from being reclaimed while this program lives; after a crash the next
// start removes it, with the outputs noted as in the making.
class JobScratch
{
public:
    JobScratch(ConversionJob &Job, const char *Prefix);
    ~JobScratch();
    JobScratch(const JobScratch &) = delete;
    JobScratch &operator=(const JobScratch &) = delete;

    // The folder with a trailing '/'; empty when it cannot be made.
    QString path();
    // See PrivateFolder::noteOutput.
    void noteOutput(const QString &Claim, const QString &Hidden);
    // Notes a file the conversion has just created (see PrivateFolder::noteCreated), making the
    // folder first when needed. False when there is no folder or the note cannot be written.
    bool noteCreated(const QString &Path, PrivateFolder::Kind What);
    // Why path() is empty: the private folder's own reason (a refused cache folder, say), else
    // NoFolderReason().
    QString error() const;

    // The reason a conversion fails when it gets no private folder.
    static QString NoFolderReason();

    // From now on in this process, a conversion's folder is emptied when it ends and kept for the
    // next one (see PrivateFolder::recycle) rather than made and removed for every file: for a
    // fast-engine worker, whose folders its parent's lock governs and reclaims. What a
    // conversion noted is cleared with it, so a crash between conversions leaves nothing noted.
    static void KeepFoldersForReuse();

private:
    ConversionJob &m_job;
    JobScratch *m_outer;
    QString m_prefix;
    std::unique_ptr<PrivateFolder> m_dir;
};
