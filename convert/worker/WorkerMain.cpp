// pictrail-worker: the fast engine for one parent, one file at a time, in a process of its own,
// so that a decoder that crashes or runs away (libvips loads some eighty libraries) takes only
// the file in hand with it. The parent starts it (WorkerPool) with its socket on WorkerFd, its
// limits set and its private folder as TMPDIR; it ends when the socket closes or the parent dies.

#include "convert/fast/FastConverter.h"
#include "convert/fast/VipsProbe.h"
#include "convert/output/ClaimOrder.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/JobScratch.h"
#include "convert/output/MetadataCache.h"
#include "convert/system/ResourceLimits.h"
#include "convert/tools/Converter.h"
#include "convert/worker/WorkerProtocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace WorkerProtocol;

namespace {

// The file's turn to claim a name, asked of the parent's ClaimOrder over the socket: the parent's
// job thread waits on the file's ticket and answers.
// At one job the parent answers before it is asked (see FastInWorker::Convert): the first answer
// is already on its way, and is taken before the result when the file claims nothing.
class ParentOrder : public ClaimOrder
{
public:
    explicit ParentOrder(bool Answered)
        : ClaimOrder(0)
        , m_answered(Answered)
    {}

    bool waitTurn(int) override
    {
        if (!std::exchange(m_answered, false) && !WriteFrame(WorkerFd, EncodeSignal(Kind::Turn)))
            ::_exit(0); // the parent has gone: nothing here is wanted any more
        return readAnswer();
    }
    // Takes an answer sent before it was asked and never used.
    void settle()
    {
        if (std::exchange(m_answered, false))
            readAnswer();
    }
    void release(int) override
    {
        if (m_released)
            return;
        m_released = true;
        if (!WriteFrame(WorkerFd, EncodeSignal(Kind::Released)))
            ::_exit(0);
    }

private:
    static bool readAnswer()
    {
        QByteArray answer;
        bool granted = false;
        if (!ReadFrame(WorkerFd, &answer) || !DecodeGo(answer, &granted))
            ::_exit(0);
        return granted;
    }

    bool m_answered;
    bool m_released = false;
};

// A worker lives across files, and RLIMIT_CPU counts its whole life: the backstop is renewed as
// the CPU time used so far plus one file's allowance.
void renewCpuLimit()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = used + rlim_t(ResourceLimits::WorkerCpuSecondsPerFile);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

// libvips says only "out of memory"; the reason names the bound that made it so.
QString WithMemoryLimit(const QString &Reason)
{
    if (!Reason.contains(QLatin1String("out of memory"), Qt::CaseInsensitive))
        return Reason;
    return Reason + QStringLiteral(" (the fast engine may use %1 GiB)")
                        .arg(ResourceLimits::WorkerAddressBytes >> 30);
}

FileResult convert(const FileRequest &Request)
{
    renewCpuLimit();
    // The plan, the contract and the metadata writer each ask what the source holds.
    const SourceReadScope reads(Request.fileName);
    // The messages file in the private folder tells the parent what the last file said.
    ::ftruncate(STDERR_FILENO, 0);
    ParentOrder order(Request.jobs == 1);
    ClaimTicket ticket(&order, Request.index);
    static const std::atomic_bool never{false}; // the parent ends a stopped file by a signal
    ConversionJob job;
    job.settings = Request.settings;
    job.root = Request.root;
    job.index = Request.listIndex;
    job.count = Request.count;
    job.source = Request.fileName;
    // An output larger than this is not placed, when the options say so: checked here, before
    // the output takes its name, as the tools check it.
    job.sourceBytes = QFileInfo(Request.fileName).size();
    job.shape = {Request.upright, Request.scaled, Request.output};
    job.nameSize = Request.nameSize;
    job.stop = &never;
    job.ticket = &ticket;
    Converter tools(Request.toolFolder);
    FastConverter::SetJobs(Request.jobs);
    FastConverter fast(job, tools);
    fast.useSharedPicture(Request.sharedPicture);
    FileResult result;
    result.outcome = fast.Convert(Request.fileName, Request.inputType);
    ticket.release();
    order.settle();
    result.engine = fast.engine();
    result.toolsReason = WithMemoryLimit(fast.toolsReason());
    result.handedOver = fast.handedOver();
    result.outputs = job.outputs;
    result.error = WithMemoryLimit(job.error);
    result.stopped = job.stopped;
    result.skipped = job.skipped;
    result.warnings = job.warnings;
    result.quality = job.quality;
    result.scaledToFit = job.scaledToFit;
    result.note = job.note;
    result.encodes = job.encodes;
    result.sampleEncodes = job.sampleEncodes;
    result.decodes = job.decodes;
    return result;
}

// The picture a file's variants share; false with the reason where they decode the file each.
bool decode(const PictureRequest &Request, QString *Why)
{
    renewCpuLimit();
    // Each variant's plan asks what the source holds.
    const SourceReadScope reads(Request.fileName);
    ::ftruncate(STDERR_FILENO, 0);
    Converter tools(Request.toolFolder);
    FastConverter::SetJobs(Request.jobs);
    return FastConverter::DecodeShared(Request.variants, Request.fileName, Request.inputType, tools,
                                       Request.path, Why);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const char *Name) {
        const qsizetype at = args.indexOf(QLatin1String(Name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    // Only ever started by a parent that hands it its socket; by hand it says so and ends.
    struct stat st
    {
    };
    if (option("--parent").toLongLong() != qint64(::getppid()) || ::fstat(WorkerFd, &st) != 0 ||
        !S_ISSOCK(st.st_mode)) {
        ::fputs("pictrail-worker: started by pictrail and pictrail-cli, not by hand\n", stderr);
        return 2;
    }
    // The same cache folder as the parent's: the claims noted there are reclaimed by it.
    QCoreApplication::setOrganizationName(option("--organization"));
    QCoreApplication::setApplicationName(option("--application"));

    // The parent's lock governs every folder made here, and it reclaims them when this process
    // dies: one folder serves file after file.
    JobScratch::KeepFoldersForReuse();
    if (!WriteFrame(WorkerFd, EncodeHello(qint64(::getpid()))))
        return 0;
    QByteArray payload;
    while (ReadFrame(WorkerFd, &payload)) {
        QString path;
        if (DecodeText(payload, Kind::Probe, &path)) {
            if (!WriteFrame(WorkerFd, EncodeText(Kind::Probed, ProbeWithVips(path))))
                return 0;
            continue;
        }
        if (KindOf(payload) == Kind::Decode) {
            PictureRequest request;
            if (!DecodePictureRequest(payload, &request))
                return 3;
            QString why;
            const bool made = decode(request, &why);
            if (!WriteFrame(WorkerFd, EncodePictureMade(made, why)))
                return 0;
            continue;
        }
        FileRequest request;
        if (!DecodeRequest(payload, &request))
            return 3;
        if (!WriteFrame(WorkerFd, EncodeResult(convert(request))))
            return 0;
    }
    return 0;
}
