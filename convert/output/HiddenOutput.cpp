/*
 * Places finished files under output names that an empty file, the claim, already holds. An output
 * passes through a fixed order of steps: createHiddenOutput makes a file beside the claim, a
 * writer fills and closes it, and moveOverClaim checks the claim, syncs the data and renames.
 * copyOverClaim and WriteThroughHidden run that sequence whole and delete the hidden file when the
 * move does not happen; WriteThroughHidden also applies the size limit between writing and moving.
 * After a failure the claim stays until the caller runs dropClaim.
 */
#include "convert/output/HiddenOutput.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/JobScratch.h"
#include "convert/output/PathText.h"
#include "list/SizeText.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The longest file name most file systems take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;

} // namespace

bool claimStillOurs(const QString &Claim)
{
    const QFileInfo info(Claim);
    // isFile() follows links, so a link to an empty file would pass without the isSymLink() test.
    return info.isFile() && !info.isSymLink() && info.size() == 0;
}

void dropClaim(const QString &Claim)
{
    if (claimStillOurs(Claim))
        QFile::remove(Claim);
}

QString createHiddenOutput(const QString &Output, const std::function<void(const QString &)> &Note)
{
    const QString folder = folderPart(Output);
    const QString name = fileNamePart(Output);
    // Splits at the last dot: "a.tar.gz" gives "a.tar" and ".gz"; a name without a dot is all
    // stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        QString random;
        for (int k = 0; k < 6; ++k)
            random.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]));
        // For ".jpg" the tail takes 20 bytes and the leading dot one, which leaves 234 of the 255
        // for the stem. The length is measured encoded, as one character may take several bytes,
        // and a surrogate pair is cut as a whole.
        const QString tail = QStringLiteral(".pictrail-") + random + ext;
        // A name that just fits would not fit with the extra letters: the stem gives way.
        while (!stem.isEmpty() &&
               QFile::encodeName(QLatin1Char('.') + stem + tail).size() > kMaxNameBytes)
            stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
        const QString candidate = folder + QLatin1Char('.') + stem + tail;
        QFile file(candidate);
        // NewOnly tests for the name and creates the file in one step, so two jobs drawing the
        // same letters cannot both get it.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            Note(candidate);
            return candidate;
        }
        // With nothing under that name the folder itself refuses the file, and other letters would
        // not help. A dangling link counts as taken, though exists() denies it.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return {};
    }
    return {};
}

// A write error the kernel held back (EIO, ENOSPC
// on a thin or network volume) surfaces only here, and an output placed after it could be lost
// or cut short while the run reports it. A file system that cannot sync at all (EINVAL) keeps
// nothing back to report.
bool syncToDisk(const QString &Path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int status;
    do {
        status = ::fsync(fd);
    } while (status != 0 && errno == EINTR);
    // errno is read before close(), which may overwrite it.
    const bool synced = status == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return synced;
#else
    Q_UNUSED(Path);
    return true;
#endif
}

Placed moveOverClaim(const QString &Hidden, const QString &Claim)
{
    if (!claimStillOurs(Claim))
        return Placed::Taken;
    if (!syncToDisk(Hidden))
        return Placed::Failed;
    std::error_code error;
    // Replaces the existing claim, where QFile::rename would refuse because the target exists.
    std::filesystem::rename(nativePath(Hidden), nativePath(Claim), error);
    return error ? Placed::Failed : Placed::Done;
}

Placed copyOverClaim(const QString &From, const QString &Claim,
                     const std::function<void(const QString &)> &Note)
{
    // Checked before the copy to spare the work; moveOverClaim checks again, as the copy takes
    // time.
    if (!claimStillOurs(Claim))
        return Placed::Taken;
    const QString hidden = createHiddenOutput(Claim, Note);
    if (hidden.isEmpty())
        return Placed::Failed;
    QFile source(From);
    QFile target(hidden);
    bool copied = source.open(QIODevice::ReadOnly) &&
                  target.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
    // One MiB at a time bounds the memory used: a file of 2.5 MiB takes three reads.
    constexpr qint64 chunk = 1 << 20;
    while (copied && !source.atEnd()) {
        const QByteArray data = source.read(chunk);
        if (data.isEmpty() && source.error() != QFileDevice::NoError)
            copied = false;
        else
            copied = target.write(data) == data.size();
    }
    // flush() reports a failed write of buffered data, which close() has no result to tell.
    // Closing comes before the move because Windows does not rename a file held open this way.
    copied = copied && target.flush();
    target.close();
    const Placed placed = copied ? moveOverClaim(hidden, Claim) : Placed::Failed;
    if (placed != Placed::Done)
        QFile::remove(hidden);
    return placed;
}

QString LargerThanSourceReason(const ConversionJob &Job, qint64 OutputBytes)
{
    // An equal size passes: with a source of 800 bytes, 800 are placed and 801 are not. A source
    // size of zero or less turns the check off.
    if (!Job.settings.SkipLarger || Job.sourceBytes <= 0 || OutputBytes <= Job.sourceBytes)
        return {};
    // In this program's words, as every reason is; the window puts the row in the user's own.
    return QStringLiteral("output %1 is larger than the source's %2")
        .arg(SizeText(OutputBytes, QLocale::c()), SizeText(Job.sourceBytes, QLocale::c()));
}

QString LargerThanSourceReason(const ConversionJob &Job, const QString &Finished)
{
    if (!Job.settings.SkipLarger || Job.sourceBytes <= 0)
        return {};
    return LargerThanSourceReason(Job, QFileInfo(Finished).size());
}

bool SkipLargerOutput(ConversionJob &Job, const QString &Finished)
{
    const QString reason = LargerThanSourceReason(Job, Finished);
    if (reason.isEmpty())
        return false;
    QFile::remove(Finished);
    Job.fail(reason);
    // A job that was stopped is not counted as skipped.
    Job.skipped = !Job.stopped;
    return true;
}

bool WriteThroughHidden(ConversionJob &Job, const QString &Output,
                        const std::function<bool(QFile &)> &Write)
{
    // Comes first because the hidden file is noted in this folder as soon as it exists.
    JobScratch scratch(Job, "job");
    if (scratch.path().isEmpty())
        return Job.fail(scratch.error());
    const QString hidden = createHiddenOutput(absolute(Output), [&scratch](const QString &Hidden) {
        scratch.noteCreated(Hidden, PrivateFolder::Kind::Hidden);
    });
    if (hidden.isEmpty())
        return Job.fail(QStringLiteral("cannot write %1").arg(Output));
    QFile file(hidden);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) && Write(file);
    // Closing writes out what QFile still buffers, so the size check and the sync below see the
    // whole file.
    file.close();
    if (!written) {
        QFile::remove(hidden);
        return false;
    }
    if (SkipLargerOutput(Job, hidden))
        return false;
    const Placed placed = moveOverClaim(hidden, Output);
    if (placed == Placed::Done)
        return true;
    QFile::remove(hidden);
    return Job.fail(placed == Placed::Taken ? QStringLiteral("output name taken: %1").arg(Output)
                                            : QStringLiteral("cannot write %1").arg(Output));
}
