#include "convert/BatchEngine.h"

#include "convert/ClaimOrder.h"
#include "convert/Convert.h"
#include "convert/FastConverter.h"
#include "convert/PrivateFolder.h"
#include "list/Detect.h"

#include <QElapsedTimer>
#include <QThread>

#include <exception>

BatchEngine::BatchEngine(const SharedConversionSettings &Settings, QObject *parent)
    : QObject(parent)
    , m_settings(Settings)
    , m_toolFolder(DefaultToolFolder())
{
    qRegisterMetaType<BatchResult>();
    setJobs(0);
}

BatchEngine::~BatchEngine()
{
    m_stop = true;
    if (m_order)
        m_order->wakeAll();
    // The reports the workers post to this object go with it; nothing reaches a client any more.
    m_pool.waitForDone();
}

int BatchEngine::ResolveJobs(int Jobs)
{
    return Jobs > 0 ? Jobs : std::max(1, QThread::idealThreadCount());
}

void BatchEngine::setJobs(int Jobs)
{
    m_jobs = ResolveJobs(Jobs);
    m_pool.setMaxThreadCount(m_jobs);
}

bool BatchEngine::start(const QList<TFileInfo> &Files)
{
    if (m_running)
        return false;
    // The workers of the last run have reported; wait for their threads to let go of its order.
    m_pool.waitForDone();
    // What a run that crashed or was killed left in the cache folder goes now, before this run
    // adds its own.
    ReclaimLeftovers();
    m_stop = false;
    m_order = std::make_unique<ClaimOrder>(int(Files.size()), &m_stop);
    m_running = true;
    m_pending = int(Files.size());
    if (Files.isEmpty()) {
        // Still through the event loop, so a client always hears of the end after start returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit finished(m_stop.load());
            },
            Qt::QueuedConnection);
        return true;
    }
    // The pool runs its queue in order, so a file waits for its turn to claim a name only behind
    // files already running.
    for (int index = 0; index < Files.size(); ++index) {
        const TFileInfo info = Files.at(index);
        m_pool.start([this, index, info] { runJob(index, info); });
    }
    return true;
}

void BatchEngine::stop()
{
    if (!m_running)
        return;
    m_stop = true;
    if (m_order)
        m_order->wakeAll();
}

void BatchEngine::runJob(int Index, const TFileInfo &Info)
{
    BatchResult result;
    if (m_stop) {
        m_order->release(Index);
        result.status = BatchResult::Stopped;
        result.reason = QStringLiteral("stopped");
    } else {
        QMetaObject::invokeMethod(
            this, [this, Index] { emit jobStarted(Index); }, Qt::QueuedConnection);
        result = convert(Index, Info);
    }
    QMetaObject::invokeMethod(
        this, [this, Index, result] { onJobFinished(Index, result); }, Qt::QueuedConnection);
}

BatchResult BatchEngine::convert(int Index, const TFileInfo &Info)
{
    QElapsedTimer clock;
    clock.start();
    BatchResult result;
    // Whatever happens, the files after this one get their turn to claim a name.
    ClaimTicket ticket(m_order.get(), Index);
    Converter converter(m_settings, m_toolFolder);
    converter.setStopFlag(&m_stop);
    converter.setClaimTicket(&ticket);
    converter.setSourceRoot(Info.Root);
    bool converted = false;
    bool stopped = false;
    // One copy of the options decides the engine; each engine reads its own copy as before.
    const ConversionSettings settings = m_settings.snapshot();
    const bool fast = settings.Engine == EngineFast;
    QString toolsNote; // on the fast engine: why the tools have this file
    result.engine = EngineTools;
    // Nothing may leave a worker as an exception; a conversion that throws has failed.
    try {
        const QString &format = Info.Format;
        result.reason = UntypedReason(format);
        bool viaTools = result.reason.isEmpty();
        if (viaTools && fast) {
            FastConverter fastConverter(converter);
            fastConverter.setStopFlag(&m_stop);
            FastConverter::SetJobs(m_jobs);
            const FastConverter::Outcome outcome =
                fastConverter.Convert(settings, Info.FileName, format);
            if (outcome == FastConverter::Declined) {
                toolsNote = fastConverter.errorDescription();
            } else {
                viaTools = false;
                converted = outcome == FastConverter::Converted;
                stopped = fastConverter.stopped();
                result.engine = fastConverter.engine();
                result.reason = fastConverter.errorDescription();
                result.outputs = fastConverter.outputs();
                toolsNote = fastConverter.handOverReason();
            }
        }
        if (viaTools) {
            if (format == QLatin1String("PDF"))
                converted = converter.ConvertDocument(Info.FileName);
            else if (format == QLatin1String("AI"))
                converted = converter.ConvertIllustration(Info.FileName);
            else if (format == QLatin1String("EPS"))
                converted = converter.ConvertEncapsulated(Info.FileName);
            else
                converted = converter.ConvertImage(Info.FileName, format, 0, QString());
            result.reason = converter.errorDescription();
            result.outputs = converter.outputs();
            stopped = converter.stopped();
        }
    } catch (const std::exception &e) {
        converted = false;
        result.reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        converted = false;
        result.reason = QStringLiteral("unexpected error");
    }
    ticket.release();
    if (converted)
        result.status = BatchResult::Done;
    else if (stopped || converter.stopped())
        result.status = BatchResult::Stopped;
    else
        result.status = BatchResult::Failed;
    if (converted)
        result.reason.clear();
    // On the fast engine every file says which engine converted it; on the tools nothing changes.
    if (fast && result.status != BatchResult::Stopped) {
        const bool byTools = result.engine == EngineTools && !toolsNote.isEmpty();
        if (converted)
            result.reason =
                byTools ? QStringLiteral("tools: ") + toolsNote : QStringLiteral("fast engine");
        else if (byTools)
            result.reason += QStringLiteral(" (tools: %1)").arg(toolsNote);
    }
    result.ms = clock.elapsed();
    return result;
}

void BatchEngine::onJobFinished(int Index, const BatchResult &Result)
{
    emit jobFinished(Index, Result);
    if (--m_pending > 0)
        return;
    m_running = false;
    emit finished(m_stop.load());
}
