#include "convert/output/OutputClaim.h"

#include "convert/output/ClaimOrder.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/JobScratch.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ClaimOutputName(ConversionJob &Job, const QString &FileName, const QString &TargetFormat)
{
    const ConversionSettings &s = Job.settings;
    QString problem;
    const QString stem = TemplatedStem(Job, FileName, TargetFormat, &problem);
    if (stem.isEmpty()) {
        Job.error = problem;
        return {};
    }
    const QString ext = OutputExtension(TargetFormat);
    // A kept tree's subfolders are made as they are needed; any other folder must exist.
    const QString folder = folderPart(stem);
    if (s.KeepTree && !s.SavePath.isEmpty() && !Job.root.isEmpty() && !QFileInfo(folder).isDir() &&
        !QDir().mkpath(folder)) {
        Job.error = QStringLiteral("cannot create the folder %1").arg(folder);
        return {};
    }
    // The names of MakeOutputName's sequence, each created exclusively: the first that can be is
    // ours. A dangling link counts as taken, so no tool ever writes through it.
    for (qint64 counter = 0; counter < 1000000; ++counter) {
        const QString candidate = OutputCandidate(stem, ext, counter);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Noted at once: a crash from here on leaves no empty claim behind after the next
            // start. A claim that cannot be noted is not made.
            if (Job.scratch && !Job.scratch->noteCreated(candidate, PrivateFolder::Kind::Claim)) {
                file.close();
                QFile::remove(candidate);
                Job.error = Job.scratch->error();
                return {};
            }
            return candidate;
        }
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            Job.error = QStringLiteral("cannot create %1: %2").arg(candidate, file.errorString());
            return {};
        }
        // Someone took it between the look and the create: on to the next counter.
    }
    Job.error = QStringLiteral("output name taken: %1").arg(OutputCandidate(stem, ext, 0));
    return {};
}

QString ClaimInTurn(ConversionJob &Job, const QString &FileName, const QString &TargetFormat)
{
    // The private folder that notes the claim is made before the turn, not in it: its lock goes
    // to the disk as it is taken, a wait of milliseconds that in the turn every file after this
    // one would sit through. In the turn only the name is taken and noted.
    if (Job.scratch && Job.scratch->path().isEmpty()) {
        ReleaseTurn(Job);
        Job.error = Job.scratch->error();
        return {};
    }
    if (Job.ticket && !Job.ticket->waitTurn()) {
        Job.fail(QStringLiteral("stopped"));
        return {};
    }
    const QString output = ClaimOutputName(Job, FileName, TargetFormat);
    ReleaseTurn(Job);
    return output;
}

void ReleaseTurn(ConversionJob &Job)
{
    if (Job.ticket)
        Job.ticket->release();
}
