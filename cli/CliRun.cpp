#include "cli/CliRun.h"

#include "cli/StopSignals.h"
#include "config/Presets.h"
#include "convert/engine/DryRun.h"
#include "convert/engine/TypeProbe.h"
#include "convert/output/OutputFolder.h"
#include "convert/output/SizeFit.h"
#include "convert/output/Variant.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/SpecialFolders.h"
#include "list/Detect.h"
#include "list/NativeName.h"
#include "update/UpdateRequest.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool writeTo(FILE *Stream, const QByteArray &Bytes)
{
    const bool written =
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), Stream) == size_t(Bytes.size());
    // Lines go out as they happen, also into a pipe: GNU parallel and log collectors read them.
    return std::fflush(Stream) == 0 && written;
}

int terminalWidth()
{
    winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

CliRun::CliRun(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &CliRun::drawBar);
}

CliRun::~CliRun() = default;

void CliRun::start(const QStringList &Arguments)
{
    m_clock.start();
    m_tty = ::isatty(STDERR_FILENO) == 1;
    QList<TFileInfo> files;
    if (!prepare(Arguments, &files))
        return;
    if (m_options.DryRun) {
        dryRun(files);
        return;
    }

    m_engine = std::make_unique<BatchEngine>(m_settings);
    m_engine->setJobs(m_options.Jobs);
    m_engine->setListPlaces(m_places, m_listLength);
    if (const QString note = BatchEngine::JobsNote(m_options.Jobs);
        !note.isEmpty() && !m_options.Quiet)
        writeTo(stderr, (QStringLiteral("pictrail-cli: ") + note + QLatin1Char('\n')).toUtf8());
    connect(m_engine.get(), &BatchEngine::jobStarted, this, &CliRun::onJobStarted);
    connect(m_engine.get(), &BatchEngine::jobFinished, this, &CliRun::onJobFinished);
    connect(m_engine.get(), &BatchEngine::finished, this, &CliRun::onFinished);
    if (drawsBar()) {
        drawBar();
        m_tick.start();
    }
    m_engineClock.start();
    // From here on a signal stops the engine in order.
    StopSignals::setExitAtOnce(false);
    m_engine->start(files);
    // Standard output was found closed while the list was told.
    if (m_stopRequested)
        m_engine->stop();
}

void CliRun::stop()
{
    m_stopRequested = true;
    if (m_engine)
        m_engine->stop();
}

void CliRun::finishEarly(int Code)
{
    // Queued, so a client connected after start() still hears it.
    QMetaObject::invokeMethod(
        this, [this, Code] { emit done(Code); }, Qt::QueuedConnection);
}

bool CliRun::prepare(const QStringList &Arguments, QList<TFileInfo> *Files)
{
    QCommandLineParser parser;
    QString error;
    switch (parseCommandLine(parser, Arguments, &m_options, &error)) {
    case CliParseResult::Ok:
        break;
    case CliParseResult::Error:
        writeTo(stderr, (QStringLiteral("pictrail-cli: ") + error + QLatin1Char('\n')).toUtf8());
        finishEarly(UsageError);
        return false;
    case CliParseResult::Help: {
        // The usage line names the program as its users call it, not by its full path.
        QString text = parser.helpText();
        const QString usage = QStringLiteral("Usage: ");
        const QString program = Arguments.value(0);
        if (!program.isEmpty() && text.startsWith(usage + program))
            text.replace(usage.size(), program.size(), QStringLiteral("pictrail-cli"));
        writeTo(stdout, text.toUtf8());
        finishEarly(AllDone);
        return false;
    }
    case CliParseResult::Version:
        writeTo(stdout, (QStringLiteral("pictrail-cli ") +
                         GetVersionText(QStringLiteral("%d.%d.%d.%d")) + QLatin1Char('\n'))
                            .toUtf8());
        finishEarly(AllDone);
        return false;
    }

    if (presetCommand())
        return false;

    QStringList paths = m_options.Paths;
    if (!m_options.FilesFrom.isEmpty()) {
        QStringList listed;
        if (!ReadPathList(m_options.FilesFrom, m_options.NullSeparated, &listed, &error)) {
            writeTo(stderr,
                    (QStringLiteral("pictrail-cli: ") + error + QLatin1Char('\n')).toUtf8());
            finishEarly(UsageError);
            return false;
        }
        paths += listed;
    }

    // Made before anything is converted, so a folder that cannot be made costs no conversion. A
    // dry run makes none: it writes nothing.
    const QString folder = m_options.Settings.SavePath;
    if (!folder.isEmpty() && !m_options.DryRun && !MakeOutputFolder(folder)) {
        writeTo(stderr,
                (QStringLiteral("pictrail-cli: cannot create the output folder %1\n").arg(folder))
                    .toUtf8());
        finishEarly(UsageError);
        return false;
    }
    m_settings.update([this](ConversionSettings &s) { s = m_options.Settings; });
    m_totals.SizeLimit = HasSizeLimit(m_options.Settings);
    // A cache folder others may write to is refused; every conversion then says so too.
    if (const QString refused = m_options.DryRun ? QString() : ReclaimLeftovers();
        !refused.isEmpty())
        writeTo(stderr, (QStringLiteral("pictrail-cli: ") + refused + QLatin1Char('\n')).toUtf8());

    // Every shard computes the same list without opening a file; only its own files are read.
    const QList<CliEntry> all = CollectFiles(paths);
    const QList<CliEntry> entries = TakeShard(all, m_options.ShardIndex, m_options.ShardCount);
    // A name's {n} is the file's place in the whole list, so every shard numbers alike.
    m_listLength = int(all.size());
    const int step = std::max(1, m_options.ShardCount);
    const int first = m_options.ShardCount > 1 ? m_options.ShardIndex : 0;
    m_reports.reserve(entries.size());
    // Files the detection table leaves untyped are asked of the engine that will convert them.
    const TypeProbe probe = TypeProbeFor(m_options.Settings.Engine, DefaultToolFolder());
    for (qsizetype at = 0; at < entries.size(); ++at) {
        const CliEntry &entry = entries.at(at);
        FileReport file;
        file.Input = entry.Path;
        if (entry.Reason.isEmpty())
            file.Type = EntryType(entry.Path, &file.Reason, probe);
        else
            file.Reason = entry.Reason;
        // Only a file that is no picture is skipped; a path that names nothing, cannot be read
        // or cannot be opened by its name fails.
        if (file.Type.isEmpty() && !IsSkipReason(file.Reason))
            file.State = FileReport::Fail;
        else
            file.InputBytes = QFileInfo(entry.Path).size();
        if (!file.Type.isEmpty()) {
            m_entryOf.append(int(m_reports.size()));
            TFileInfo info{entry.Path, FileTitle(entry.Path), file.Type};
            // The folder whose walk found it, for --keep-structure.
            info.Root = entry.Folder;
            Files->append(info);
            m_places.append(first + int(at) * step);
        }
        m_reports.append(file);
    }
    // The files without a type are settled before anything runs.
    for (const FileReport &file : std::as_const(m_reports)) {
        if (file.Type.isEmpty())
            report(file);
    }
    return true;
}

bool CliRun::presetCommand()
{
    if (m_options.ListPresets) {
        QByteArray names;
        for (const QString &name : PresetNames())
            names += Printable(name).toUtf8() + '\n';
        writeTo(stdout, names);
        finishEarly(AllDone);
        return true;
    }
    if (m_options.SavePreset.isEmpty())
        return false;
    // The folder is kept whole: a preset runs from wherever it is used, a file manager included.
    ConversionSettings settings = m_options.Settings;
    if (!settings.SavePath.isEmpty())
        settings.SavePath = OutputFolderPath(QFileInfo(settings.SavePath).absoluteFilePath());
    QString error;
    if (!SavePreset(m_options.SavePreset, {settings, m_options.Jobs}, &error)) {
        writeTo(stderr, (QStringLiteral("pictrail-cli: ") + error + QLatin1Char('\n')).toUtf8());
        finishEarly(SomeFailed);
        return true;
    }
    if (!m_options.Quiet)
        writeTo(stderr, (QStringLiteral("pictrail-cli: saved the preset %1\n")
                             .arg(Printable(m_options.SavePreset)))
                            .toUtf8());
    finishEarly(AllDone);
    return true;
}

void CliRun::dryRun(const QList<TFileInfo> &Files)
{
    const QList<DryRunFile> planned =
        DryRunOutputs(m_options.Settings, Files, m_places, m_listLength);
    for (qsizetype index = 0; index < planned.size(); ++index) {
        FileReport &file = m_reports[m_entryOf.at(index)];
        file.Outputs = planned.at(index).outputs;
        file.Reason = planned.at(index).reason;
        file.State = file.Reason.isEmpty() ? FileReport::Success : FileReport::Fail;
        const QList<DryRunFile::Variant> &variants = planned.at(index).variants;
        for (qsizetype v = 0; v < variants.size(); ++v) {
            const ConversionSettings applied =
                ApplyVariant(m_options.Settings, m_options.Settings.Variants.at(v));
            file.Variants << BatchResult::Variant{
                int(v) + 1,
                applied.SaveFormat,
                VariantLabel(applied),
                variants.at(v).reason.isEmpty() ? BatchResult::Done : BatchResult::Failed,
                variants.at(v).reason,
                variants.at(v).outputs};
        }
    }
    int failed = 0;
    for (const FileReport &file : std::as_const(m_reports)) {
        if (file.State == FileReport::Fail)
            ++failed;
        // The files without a type were told of already.
        if (file.Type.isEmpty())
            continue;
        if (m_options.Json)
            printJson(DryRunJsonLine(file));
        else if (!m_options.Quiet || file.State == FileReport::Fail)
            printLine(DryRunLine(file));
    }
    finishEarly(m_outputClosed ? OutputClosed : failed > 0 ? SomeFailed : AllDone);
}

void CliRun::report(const FileReport &Report)
{
    ++m_done;
    switch (Report.State) {
    case FileReport::Success:
        ++m_converted;
        break;
    case FileReport::Fail:
        ++m_failed;
        break;
    case FileReport::Skipped:
        ++m_skipped;
        break;
    }
    if (m_options.Json)
        printJson(JsonLine(Report));
    // A failure always says why, also with --quiet; the rest is progress.
    if (m_options.Quiet) {
        if (Report.State == FileReport::Fail)
            printLine(FileLine(Report));
    } else if (m_tty) {
        if (Report.State != FileReport::Success)
            printLine(FileLine(Report));
        else
            drawBar();
    } else {
        printLine(PlainLine(m_done, int(m_reports.size()), Report));
    }
}

void CliRun::onJobStarted(int Index)
{
    const int entry = m_entryOf.value(Index, -1);
    if (entry < 0)
        return;
    m_running.insert(std::lower_bound(m_running.begin(), m_running.end(), entry), entry);
    if (drawsBar())
        drawBar();
}

void CliRun::onJobFinished(int Index, const BatchResult &Result)
{
    const int entry = m_entryOf.value(Index, -1);
    if (entry < 0)
        return;
    m_running.removeOne(entry);
    // A file the stop kept from converting has nothing to tell: it left no output behind.
    if (Result.status == BatchResult::Stopped)
        return;
    ++m_engineDone;
    FileReport &file = m_reports[entry];
    file.State = Result.status == BatchResult::Done      ? FileReport::Success
                 : Result.status == BatchResult::Skipped ? FileReport::Skipped
                                                         : FileReport::Fail;
    file.Outputs = Result.outputs;
    file.Variants = Result.variants;
    file.Reason = ReasonText(Result);
    file.Engine = Result.engine;
    file.Warnings = Result.warnings;
    file.Seconds = double(Result.ms) / 1000.0;
    file.InputBytes = Result.inputBytes;
    file.OutputBytes = Result.outputBytes;
    file.SizeLimit = HasSizeLimit(m_options.Settings);
    file.Quality = Result.quality;
    file.ScaledTo = Result.scaledToFit;
    file.Note = Result.pictureNote;
    file.Encodes = Result.encodes;
    if (Result.status == BatchResult::Done) {
        m_totals.InputBytes += Result.inputBytes;
        m_totals.OutputBytes += Result.outputBytes;
        m_totals.Encodes += Result.encodes;
        m_totals.SampleEncodes += Result.sampleEncodes;
    }
    report(file);
}

void CliRun::onFinished(bool WasStopped)
{
    m_tick.stop();
    clearBar();
    WasStopped = WasStopped || m_stopRequested;
    if (!m_options.Quiet)
        printLine(
            SummaryLine(m_converted, m_failed, m_skipped, m_clock.elapsed(), WasStopped, m_totals));
    if (m_outputClosed)
        emit done(OutputClosed);
    else
        emit done(WasStopped ? Stopped : m_failed > 0 ? SomeFailed : AllDone);
}

void CliRun::printLine(const QString &Line)
{
    const bool redraw = m_barShown;
    clearBar();
    writeTo(stderr, (Line + QLatin1Char('\n')).toUtf8());
    if (redraw)
        drawBar();
}

void CliRun::printJson(const QByteArray &Line)
{
    if (m_outputClosed)
        return;
    // Standard output may be the same terminal; the line must not land inside the bar.
    const bool redraw = m_barShown;
    clearBar();
    if (!writeTo(stdout, Line)) {
        // Nobody reads the results any more (`| head`): stop as for a signal, so no tool keeps
        // running and no partial output stays behind.
        m_outputClosed = true;
        stop();
    }
    if (redraw)
        drawBar();
}

void CliRun::drawBar()
{
    if (!drawsBar())
        return;
    const QString current = m_running.isEmpty() ? QString() : m_reports.at(m_running.first()).Input;
    // The pace counts the engine's files only: the files skipped at the start took no time.
    const qint64 left = TimeLeft(m_engineDone, int(m_entryOf.size()), m_engineClock.elapsed());
    const QString line = ProgressLine(m_done, int(m_reports.size()), current, m_clock.elapsed(),
                                      left, terminalWidth());
    writeTo(stderr, "\r\033[K" + line.toUtf8());
    m_barShown = true;
}

void CliRun::clearBar()
{
    if (!m_barShown)
        return;
    writeTo(stderr, "\r\033[K");
    m_barShown = false;
}
