#include "app/PreviewJob.h"

#include "convert/engine/BatchEngine.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/ToolSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace {

// A name of this program's for a file the tools read: letters and digits only in its suffix.
QString safeSuffix(const QString &Text)
{
    QString suffix;
    for (const QChar c : Text.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            suffix += c;
    return suffix.isEmpty() ? QStringLiteral("img") : suffix;
}

QImage readWithQt(const QString &Path, int MaxSide)
{
    QImageReader reader(Path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    if (MaxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > MaxSide)
        reader.setScaledSize(size.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

QSize ResizedPixels(QSize Source, int ResizeMode, int ResizeValue)
{
    if (!Source.isValid() || Source.isEmpty() || ResizeValue <= 0)
        return Source;
    const auto scaled = [](int side, int other, int value) {
        return std::max(1, int(std::lround(double(other) * value / side)));
    };
    if (ResizeMode == 1)
        return {ResizeValue, scaled(Source.width(), Source.height(), ResizeValue)};
    if (ResizeMode == 2)
        return {scaled(Source.height(), Source.width(), ResizeValue), ResizeValue};
    return Source;
}

QImage DecodeForDisplay(const QString &Path, const QString &Folder, const QString &ToolFolder,
                        int MaxSide, const std::atomic_bool *Stop)
{
    if (QImage image = readWithQt(Path, MaxSide); !image.isNull())
        return image;
    if (Folder.isEmpty())
        return {};
    // The tools read a link of this program's naming, never the user's file name, which could
    // read as a tool's option or format prefix.
    static std::atomic_int counter{0};
    const QString stem = QStringLiteral("%1/show-%2").arg(Folder).arg(++counter);
    const QString link = stem + QLatin1Char('.') + safeSuffix(QFileInfo(Path).suffix());
    const QString png = stem + QStringLiteral(".png");
    if (!QFile::link(QFileInfo(Path).absoluteFilePath(), link))
        return {};
    const ToolSet tools(ToolFolder);
    ToolRunOptions options;
    options.TempFolder = Folder;
    options.TimeLimitMs = 60000;
    options.Stop = Stop;
    ToolRun run;
    if (link.endsWith(QLatin1String(".jxl")))
        run = RunTool(tools.JxlDecoderPath(), {link, png}, options);
    else
        run = RunTool(tools.ImageMagickPath(),
                      {link + QStringLiteral("[0]"), QStringLiteral("png:") + png}, options);
    QImage image = run.succeeded() ? readWithQt(png, MaxSide) : QImage();
    QFile::remove(link);
    QFile::remove(png);
    return image;
}

// What the worker thread prepares before the conversion: the input (the source, or a crop of it
// at the output's scale) and the "before" side.
struct PreviewJob::Plan
{
    int request = 0;
    QString runFolder;
    TFileInfo input;
    ConversionSettings settings;
    QImage before;
    QSize pixels;          // the whole output's pixel size, when known before converting
    double bytesScale = 1; // output pixels / crop pixels
    bool crop = false;
};

PreviewJob::PreviewJob(QObject *parent)
    : QObject(parent)
    , m_folder(std::make_unique<PrivateFolder>(QStringLiteral("preview")))
    , m_settings(std::make_unique<SharedConversionSettings>())
    , m_toolFolder(DefaultToolFolder())
{
    m_engine = new BatchEngine(*m_settings, this);
    m_engine->setJobs(1);
    connect(m_engine, &BatchEngine::jobFinished, this,
            [this](int, const BatchResult &result) { converted(result); });
    connect(m_engine, &BatchEngine::finished, this, [this](bool stopped) {
        if (stopped && m_current) {
            // A stop comes only from a newer request, which runs next.
            m_current.reset();
            m_busy = false;
            runNext();
        }
    });
}

PreviewJob::~PreviewJob()
{
    // The engine goes first: it may still be writing into the private folder.
    m_closing = true;
    delete m_engine;
    m_engine = nullptr;
    m_pool.waitForDone();
}

void PreviewJob::setToolFolder(const QString &Folder)
{
    m_toolFolder = Folder;
    m_engine->setToolFolder(Folder);
}

QString PreviewJob::folder() const
{
    return m_folder->path();
}

int PreviewJob::request(const TFileInfo &Source, const ConversionSettings &Settings)
{
    m_pendingSource = Source;
    m_pendingSettings = Settings;
    m_pendingRequest = ++m_requests;
    m_hasPending = true;
    if (m_engine->isRunning())
        m_engine->stop();
    else if (!m_busy)
        runNext();
    return m_pendingRequest;
}

void PreviewJob::cancel()
{
    m_hasPending = false;
    if (m_engine->isRunning())
        m_engine->stop();
}

void PreviewJob::runNext()
{
    if (m_busy || !m_hasPending)
        return;
    m_hasPending = false;
    if (!m_folder->isValid()) {
        PreviewOutcome outcome;
        outcome.request = m_pendingRequest;
        outcome.reason = m_folder->error();
        emit ready(outcome);
        return;
    }
    m_busy = true;
    auto plan = std::make_shared<Plan>();
    plan->request = m_pendingRequest;
    plan->input = m_pendingSource;
    plan->settings = m_pendingSettings;
    // Each run has a folder of its own, so an output never takes a numbered name beside the
    // previous one's, and removing the last run's files is removing a folder.
    plan->runFolder = QStringLiteral("%1/run-%2").arg(m_folder->path()).arg(++m_runs);
    for (const QFileInfo &old :
         QDir(m_folder->path()).entryInfoList({QStringLiteral("run-*")}, QDir::Dirs))
        QDir(old.absoluteFilePath()).removeRecursively();
    QDir().mkpath(plan->runFolder);

    const QString tools = m_toolFolder;
    QPointer<PreviewJob> self(this);
    m_pool.start([self, plan, tools, closing = &m_closing] {
        const ConversionSettings &settings = plan->settings;
        QImageReader reader(plan->input.FileName);
        reader.setAutoTransform(true);
        // The reader scales and cuts the picture as stored, before turning it upright; the size
        // option and the output are upright.
        const bool turned =
            reader.canRead() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
        const QSize stored = reader.canRead() ? reader.size() : QSize();
        const QSize source = turned ? stored.transposed() : stored;
        const QSize output = ResizedPixels(source, settings.ResizeMode, settings.ResizeValue);
        if (output.isValid() && qint64(output.width()) * output.height() > WholePictureBudget) {
            // The middle of the picture at the output's scale, as the batch would write it.
            const QSize scaled = turned ? output.transposed() : output;
            const QSize cut(std::min(CropSide, scaled.width()),
                            std::min(CropSide, scaled.height()));
            reader.setScaledSize(scaled);
            reader.setScaledClipRect(QRect(
                QPoint((scaled.width() - cut.width()) / 2, (scaled.height() - cut.height()) / 2),
                cut));
            const QImage crop = reader.read();
            const QString cropPath = plan->runFolder + QStringLiteral("/crop.png");
            if (!crop.isNull() && crop.save(cropPath, "PNG")) {
                plan->crop = true;
                plan->before = crop;
                plan->pixels = output;
                plan->bytesScale =
                    double(output.width()) * output.height() / (double(cut.width()) * cut.height());
                plan->input = TFileInfo{cropPath, QStringLiteral("crop.png"), QStringLiteral("PNG"),
                                        QString()};
                plan->settings.ResizeMode = 0;
                // The limit holds for the whole picture: the crop gets its share.
                if (plan->settings.MaxBytes > 0)
                    plan->settings.MaxBytes =
                        std::max<qint64>(1, qint64(plan->settings.MaxBytes / plan->bytesScale));
            }
        }
        if (!plan->crop) {
            const int side = std::max(output.width(), output.height());
            plan->before = DecodeForDisplay(plan->input.FileName, plan->runFolder, tools,
                                            side > 0 ? side : 2048, closing);
            if (!plan->before.isNull() && output.isValid() && plan->before.size() != output)
                plan->before =
                    plan->before.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, plan] {
                if (self)
                    self->planned(plan);
            },
            Qt::QueuedConnection);
    });
}

void PreviewJob::planned(const std::shared_ptr<Plan> &plan)
{
    m_current = plan;
    if (m_hasPending) {
        // A newer request came while this one was being prepared.
        m_current.reset();
        m_busy = false;
        runNext();
        return;
    }
    ConversionSettings settings = plan->settings;
    settings.SavePath = plan->runFolder + QLatin1Char('/');
    settings.AutoMode = false;
    settings.KeepTree = false;
    settings.KeepDates = false;
    startConversion(plan->input, settings);
}

void PreviewJob::startConversion(const TFileInfo &Input, const ConversionSettings &Settings)
{
    m_settings->update([&Settings](ConversionSettings &shared) { shared = Settings; });
    if (!m_engine->start({Input})) {
        PreviewOutcome outcome;
        outcome.reason = QStringLiteral("busy");
        finish(outcome);
    }
}

void PreviewJob::converted(const BatchResult &Result)
{
    if (!m_current)
        return;
    const std::shared_ptr<Plan> plan = m_current;
    if (Result.status == BatchResult::Stopped)
        return; // finished(true) runs the newer request
    // From here this run ends through finish(), whatever the engine's end says.
    m_current.reset();
    PreviewOutcome outcome;
    outcome.request = plan->request;
    outcome.before = plan->before;
    if (Result.status != BatchResult::Done || Result.outputs.isEmpty()) {
        outcome.reason = Result.reason;
        finish(outcome);
        return;
    }
    outcome.ok = true;
    outcome.outputPath = Result.outputs.first();
    outcome.estimated = plan->crop;
    const qint64 bytes = QFileInfo(outcome.outputPath).size();
    outcome.outputBytes = plan->crop ? qint64(std::llround(bytes * plan->bytesScale)) : bytes;
    const QString tools = m_toolFolder;
    QPointer<PreviewJob> self(this);
    m_pool.start([self, plan, outcome, tools, closing = &m_closing]() mutable {
        outcome.after = DecodeForDisplay(outcome.outputPath, plan->runFolder, tools, 0, closing);
        outcome.pixels = plan->crop ? plan->pixels : outcome.after.size();
        if (outcome.after.isNull()) {
            outcome.ok = false;
            outcome.reason = QStringLiteral("the output could not be read back");
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome] {
                if (self)
                    self->finish(outcome);
            },
            Qt::QueuedConnection);
    });
}

void PreviewJob::finish(PreviewOutcome Outcome)
{
    m_current.reset();
    m_busy = false;
    // An answer to an older request is not shown once a newer one waits.
    if (!m_hasPending)
        emit ready(Outcome);
    runNext();
}
