#include "TestEnv.h"
#include "TestFiles.h"

#include "convert/engine/BatchEngine.h"
#include "convert/engine/TypeProbe.h"
#include "convert/fast/FastConverter.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/Variant.h"
#include "convert/system/ResourceLimits.h"
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/Converter.h"
#include "convert/worker/WorkerPool.h"
#include "list/Detect.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <unistd.h>

// The fast engine in its worker processes (pictrail-worker), seen from the engine's clients:
// libvips never in this process, a worker that dies failing only its file, a stop ending a busy
// worker, the worker's memory bound.
namespace {

// The fast engine to Format into Folder, the rest as the defaults have it.
void convertWithFastEngine(SharedConversionSettings &Settings, const QString &Format,
                           const QString &Folder)
{
    Settings.update([&](ConversionSettings &s) {
        s.Engine = EngineFast;
        s.SaveFormat = Format;
        s.SavePath = Folder + QLatin1Char('/');
    });
}

constexpr int RunTimeout = 180000;

QString magick()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick");
}

bool runMagick(const QStringList &args)
{
    const ToolRun run = RunTool(magick(), args);
    return run.succeeded();
}

// The size ImageMagick reads back from a picture: "W H".
QString sizeOf(const QString &path)
{
    return RunAndCapture(
               QStandardPaths::findExecutable(QStringLiteral("identify")),
               {QStringLiteral("-format"), QStringLiteral("%w %h"), path + QStringLiteral("[0]")})
        .trimmed();
}

// The pictrail-worker processes whose parent is Pid.
QList<int> workersOf(qint64 Pid)
{
    QList<int> found;
    const QByteArray parent = QByteArray::number(Pid);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A zombie runs nothing any more.
        if (stat.mid(open + 1, close - open - 1) == "pictrail-worker" && fields.size() > 1 &&
            fields.at(0) != "Z" && fields.at(1) == parent)
            found.append(pid.toInt());
    }
    return found;
}

// This program's own workers.
QList<int> workers()
{
    return workersOf(::getpid());
}

bool mapsLibvips(const QString &pid)
{
    return readFile(QStringLiteral("/proc/%1/maps").arg(pid)).contains("libvips");
}

// What is left in a folder, at any depth, of outputs in the making: hidden files, empty claims.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.fileName().contains(QLatin1String(".pictrail-")) || info.size() == 0)
            found.append(info.fileName());
    }
    return found;
}

struct RunLog
{
    explicit RunLog(BatchEngine *engine)
        : started(engine, &BatchEngine::jobStarted)
        , jobs(engine, &BatchEngine::jobFinished)
        , finished(engine, &BatchEngine::finished)
    {}
    bool waitForEnd() { return finished.count() > 0 || finished.wait(RunTimeout); }
    BatchResult result(int index) const
    {
        for (const QList<QVariant> &args : jobs)
            if (args.at(0).toInt() == index)
                return args.at(1).value<BatchResult>();
        return {};
    }
    QSignalSpy started;
    QSignalSpy jobs;
    QSignalSpy finished;
};

TFileInfo info(const QString &path)
{
    return TFileInfo{path, QFileInfo(path).fileName(), DetectImageType(path)};
}

// A WEBP animation of Frames frames, each 16000 x 8000 (within the pixel limit) and white: a few
// kilobytes on disk, half a gigabyte a frame once decoded.
QByteArray hugeAnimation(const QString &folder, int Frames)
{
    const QString frame = folder + QStringLiteral("/frame.webp");
    if (!runMagick({QStringLiteral("-size"), QStringLiteral("16000x8000"),
                    QStringLiteral("xc:white"), QStringLiteral("-define"),
                    QStringLiteral("webp:lossless=true"), frame}))
        return {};
    const QByteArray still = readFile(frame);
    if (still.size() < 20 || still.mid(12, 4) != "VP8L")
        return {};
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
        return out;
    };
    const auto chunk = [&le](const QByteArray &tag, const QByteArray &payload) {
        QByteArray out = tag + le(quint32(payload.size()), 4) + payload;
        if (payload.size() % 2)
            out.append('\0');
        return out;
    };
    const quint32 length = quint32(uchar(still[16])) | quint32(uchar(still[17])) << 8 |
                           quint32(uchar(still[18])) << 16 | quint32(uchar(still[19])) << 24;
    const QByteArray bitstream = still.mid(12, 8 + int(length) + int(length % 2));
    const QByteArray size = le(16000 - 1, 3) + le(8000 - 1, 3);
    QByteArray body = "WEBP" + chunk("VP8X", QByteArray("\x12\0\0\0", 4) + size) +
                      chunk("ANIM", QByteArray("\xff\xff\xff\xff\0\0", 6));
    for (int i = 0; i < Frames; ++i)
        body += chunk("ANMF",
                      le(0, 3) + le(0, 3) + size + le(100, 3) + QByteArray(1, '\0') + bitstream);
    return "RIFF" + le(quint32(body.size()), 4) + body;
}

// Stands in for a temporary file libvips spilled a picture into: a file in the worker's TMPDIR.
QString plantSpill(int Pid)
{
    for (const QByteArray &entry :
         readFile(QStringLiteral("/proc/%1/environ").arg(Pid)).split('\0')) {
        if (!entry.startsWith("TMPDIR="))
            continue;
        const QString path = QString::fromUtf8(entry.mid(7)) + QStringLiteral("/vips-0-spill.v");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(QByteArray(1 << 16, 'x')) == 1 << 16)
            return path;
    }
    return {};
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(
            QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-worker"))
                .isExecutable());
        QVERIFY(m_dir.isValid());
        // A picture libvips takes seconds on (noise to AVIF), and small ones.
        m_slow = m_dir.filePath(QStringLiteral("noise.png"));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("2000x2000"), QStringLiteral("xc:"),
                       QStringLiteral("+noise"), QStringLiteral("Random"), m_slow}));
        for (int i = 0; i < 2; ++i) {
            const QString small = m_dir.filePath(QStringLiteral("small%1.png").arg(i));
            QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("40x30"),
                               QStringLiteral("gradient:red-blue"), small}));
            m_small.append(small);
        }
    }

    void init() { QCOMPARE(entries(cacheFolder()), QStringList()); }
    void cleanup()
    {
        // The probes' worker lives as long as the program, and its folder with it.
        if (QTest::currentTestFunction() != QByteArrayView("probeStaysInTheWorker"))
            QTRY_COMPARE(entries(cacheFolder()), QStringList());
    }

    // The fast engine converts in a worker, which maps libvips; this process never does, and the
    // worker lives on between files and runs.
    void libvipsStaysInTheWorker()
    {
        QTemporaryDir out;
        SharedConversionSettings settings;
        convertWithFastEngine(settings, QStringLiteral("WEBP"), out.path());
        BatchEngine engine(settings);
        engine.setJobs(1);
        for (int run = 0; run < 2; ++run) {
            RunLog log(&engine);
            QVERIFY(engine.start({info(m_small.at(0)), info(m_small.at(1))}));
            QVERIFY(log.waitForEnd());
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(log.result(i).status, BatchResult::Done);
                QCOMPARE(log.result(i).engine, EngineFast);
            }
        }
        QCOMPARE(sizeOf(out.filePath(QStringLiteral("small0 (1).webp"))), QStringLiteral("40 30"));
        const QList<int> pool = workers();
        QCOMPARE(pool.size(), 1);
        QVERIFY(mapsLibvips(QString::number(pool.first())));
        // Its bounds, and its own private folder for libvips' temporary files.
        const QString limits =
            QString::fromLatin1(readFile(QStringLiteral("/proc/%1/limits").arg(pool.first())));
        const QRegularExpression space(QStringLiteral("Max address space +(\\d+) +(\\d+) +bytes"));
        QCOMPARE(space.match(limits).captured(1).toLongLong(), ResourceLimits::WorkerAddressBytes);
        QCOMPARE(space.match(limits).captured(2).toLongLong(), ResourceLimits::WorkerAddressBytes);
        QVERIFY(limits.contains(QRegularExpression(
            QStringLiteral("Max cpu time +%1 ").arg(ResourceLimits::WorkerCpuSecondsPerFile))));
        // libvips' temporary files within the file bound every tool run has.
        QVERIFY(limits.contains(QRegularExpression(
            QStringLiteral("Max file size +%1 +%1 ").arg(ResourceLimits::FileBytes))));
        const QList<QByteArray> environment =
            readFile(QStringLiteral("/proc/%1/environ").arg(pool.first())).split('\0');
        const QRegularExpression tmp(QStringLiteral("^TMPDIR=%1/worker-[A-Za-z0-9]{6}$")
                                         .arg(QRegularExpression::escape(cacheFolder())));
        QVERIFY(std::any_of(environment.begin(), environment.end(), [&](const QByteArray &entry) {
            return tmp.match(QString::fromUtf8(entry)).hasMatch();
        }));
        QVERIFY(!mapsLibvips(QStringLiteral("self")));
    }

    // At one job the worker's turn to claim comes with its file; one it declines without claiming
    // (a PNG of linear samples goes to the tools) leaves it in step for the files after it.
    void declinedFileKeepsTheWorkerInStep()
    {
        QTemporaryDir out;
        const QString linear = m_dir.filePath(QStringLiteral("linear.png"));
        QVERIFY(runMagick(
            {QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("gradient:red-blue"),
             QStringLiteral("-set"), QStringLiteral("gamma"), QStringLiteral("1.0"),
             QStringLiteral("-define"), QStringLiteral("png:exclude-chunk=sRGB,cHRM"), linear}));
        SharedConversionSettings settings;
        convertWithFastEngine(settings, QStringLiteral("WEBP"), out.path());
        BatchEngine engine(settings);
        engine.setJobs(1);
        RunLog log(&engine);
        QVERIFY(engine.start({info(m_small.at(0)), info(linear), info(m_small.at(1))}));
        QVERIFY(log.waitForEnd());
        const QList<int> pool = workers();
        QCOMPARE(log.result(1).status, BatchResult::Done);
        QCOMPARE(log.result(1).engine, EngineTools);
        QCOMPARE(log.result(1).note.detail,
                 QStringLiteral("a PNG of linear samples is converted by the tools"));
        for (int i : {0, 2}) {
            QCOMPARE(log.result(i).status, BatchResult::Done);
            QCOMPARE(log.result(i).engine, EngineFast);
        }
        QCOMPARE(entries(out.path()), (QStringList{"linear.webp", "small0.webp", "small1.webp"}));
        QCOMPARE(sizeOf(out.filePath(QStringLiteral("small1.webp"))), QStringLiteral("40 30"));
        QCOMPARE(pool.size(), 1);
    }

    // A worker killed with SIGKILL in the middle of a file: that file goes to the tools, which
    // convert it, and the run goes on with a new worker. Its output is told in the form the
    // destination was given in (here relative), as the others are.
    void killedWorkerFailsOnlyItsFile()
    {
        QTemporaryDir out;
        const QString started = QDir::currentPath();
        const auto back = qScopeGuard([&started] { QDir::setCurrent(started); });
        QVERIFY(QDir::setCurrent(out.path()));
        QVERIFY(QDir().mkdir(QStringLiteral("wk")));
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.Engine = EngineFast;
            s.SaveFormat = QStringLiteral("AVIF");
            s.SavePath = QStringLiteral("wk/");
        });
        BatchEngine engine(settings);
        engine.setJobs(1);
        RunLog log(&engine);
        QVERIFY(engine.start({info(m_slow), info(m_small.at(0)), info(m_small.at(1))}));
        QTRY_VERIFY_WITH_TIMEOUT(log.started.count() > 0 && workers().size() == 1, 10000);
        const int busy = workers().first();
        QThread::msleep(300);
        QVERIFY(log.jobs.isEmpty()); // still on the slow file
        // What libvips spilled goes with the worker that died.
        const QString spill = plantSpill(busy);
        QVERIFY(!spill.isEmpty());
        QCOMPARE(::kill(busy, SIGKILL), 0);
        QVERIFY(log.waitForEnd());
        QVERIFY(!QFileInfo::exists(spill));

        const BatchResult killed = log.result(0);
        QCOMPARE(killed.status, BatchResult::Done);
        QCOMPARE(killed.engine, EngineTools);
        QVERIFY(killed.note.kind == BatchNote::ToolsHandedOver ||
                killed.note.kind == BatchNote::ToolsDeclined);
        QCOMPARE(killed.note.detail, QStringLiteral("the fast engine crashed (signal 9)"));
        QCOMPARE(killed.outputs, QStringList{QStringLiteral("wk/noise.avif")});
        QCOMPARE(sizeOf(out.filePath(killed.outputs.value(0))), QStringLiteral("2000 2000"));
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(log.result(i).status, BatchResult::Done);
            QCOMPARE(log.result(i).engine, EngineFast);
            QCOMPARE(log.result(i).outputs,
                     QStringList{QStringLiteral("wk/small%1.avif").arg(i - 1)});
        }
        const QString wk = out.filePath(QStringLiteral("wk"));
        QCOMPARE(entries(wk), (QStringList{"noise.avif", "small0.avif", "small1.avif"}));
        QCOMPARE(leftovers(wk), QStringList());
        const QList<int> pool = workers();
        QCOMPARE(pool.size(), 1);
        QVERIFY(pool.first() != busy);
    }

    // A worker killed while it decodes the picture a file's variants share: every variant still
    // converts, each decoding the source itself, and nothing of the shared picture is left.
    void killedSharedDecodeLeavesVariants()
    {
        QTemporaryDir out;
        const QString large = m_dir.filePath(QStringLiteral("large.png"));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("4000x4000"), QStringLiteral("xc:"),
                       QStringLiteral("+noise"), QStringLiteral("Random"), large}));
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.Engine = EngineFast;
            s.SavePath = out.path() + QLatin1Char('/');
            for (const char *text : {"format=WEBP,width=200", "format=JPG,width=100",
                                     "format=WEBP,width=50,name={name}-50w"})
                s.Variants << *ParseVariant(QLatin1String(text), nullptr);
        });
        BatchEngine engine(settings);
        engine.setJobs(3);
        RunLog log(&engine);
        QVERIFY(engine.start({info(large)}));
        // The worker that has the shared picture open is in the middle of its decode.
        const auto decoding = [] {
            for (const int pid : workers()) {
                const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
                for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
                    if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd)
                            .endsWith(QLatin1String("/fast.v")))
                        return pid;
                }
            }
            return 0;
        };
        int busy = 0;
        QElapsedTimer clock;
        clock.start();
        while (!busy && log.jobs.isEmpty() && clock.elapsed() < 20000) {
            busy = decoding();
            if (!busy)
                QThread::usleep(500);
        }
        QVERIFY(busy > 0);
        QCOMPARE(::kill(busy, SIGKILL), 0);
        QVERIFY(log.waitForEnd());
        const BatchResult result = log.result(0);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.engine, EngineFast);
        QCOMPARE(result.decodes, 3);
        QCOMPARE(entries(out.path()), (QStringList{"large-50w.webp", "large.jpg", "large.webp"}));
        QCOMPARE(sizeOf(out.filePath(QStringLiteral("large.jpg"))), QStringLiteral("100 100"));
        QCOMPARE(leftovers(out.path()), QStringList());
    }

    // A worker that aborts in the middle of a file among forty, in the command line: the run
    // ends by itself, with a line for every file; the others convert on the fast engine, and
    // the tools convert the one the worker died on; nothing hidden or claimed is left.
    void abortAmongFortyFiles()
    {
        QTemporaryDir out;
        QStringList files;
        for (int i = 0; i < 40; ++i) {
            const QString file =
                m_dir.filePath(QStringLiteral("many%1.png").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(QFile::copy(i == 20 ? m_slow : m_small.at(0), file));
            files << file;
        }
        QProcess cli;
        cli.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-cli"));
        cli.setArguments(QStringList{QStringLiteral("--engine"), QStringLiteral("fast"),
                                     QStringLiteral("-j"), QStringLiteral("1"),
                                     QStringLiteral("--json"), QStringLiteral("-f"),
                                     QStringLiteral("avif"), QStringLiteral("-o"), out.path()} +
                         files);
        cli.start();
        QVERIFY(cli.waitForStarted());
        // The twenty small files before it are written: the worker has the slow one.
        QTRY_VERIFY_WITH_TIMEOUT(entries(out.path()).size() >= 20, RunTimeout);
        QThread::msleep(200);
        const QList<int> busy = workersOf(cli.processId());
        QCOMPARE(busy.size(), 1);
        QCOMPARE(::kill(busy.first(), SIGABRT), 0);
        QVERIFY(cli.waitForFinished(RunTimeout));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);

        const QList<QByteArray> lines = cli.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 40);
        int fast = 0;
        for (const QByteArray &line : lines) {
            const QJsonObject row = QJsonDocument::fromJson(line).object();
            QCOMPARE(row.value(QLatin1String("status")).toString(), QStringLiteral("success"));
            if (row.value(QLatin1String("input")).toString().endsWith(QLatin1String("many20.png")))
                QCOMPARE(row.value(QLatin1String("reason")).toString(),
                         QStringLiteral("tools: the fast engine crashed (signal 6)"));
            else
                fast += row.value(QLatin1String("engine")).toString() == EngineFast;
        }
        QCOMPARE(fast, 39);
        QCOMPARE(entries(out.path()).size(), 40);
        QCOMPARE(sizeOf(out.filePath(QStringLiteral("many20.avif"))), QStringLiteral("2000 2000"));
        QCOMPARE(leftovers(out.path()), QStringList());
    }

    // The time limit ends a busy worker as a stop does: the file fails with the limit in its
    // reason and nothing of it is left. (The engine's limits are a minute and more; this one
    // is the test's.)
    void timeLimitEndsABusyWorker()
    {
        QTemporaryDir out;
        ConversionJob job;
        job.settings.Engine = EngineFast;
        job.settings.SaveFormat = QStringLiteral("AVIF");
        job.settings.SavePath = out.path() + QLatin1Char('/');
        const std::atomic_bool stop{false};
        job.stop = &stop;
        Converter tools(DefaultToolFolder());
        QElapsedTimer clock;
        clock.start();
        {
            WorkerPool pool;
            FastInWorker fast(pool, job, tools, 0, 1, DefaultToolFolder(), 500);
            QCOMPARE(fast.Convert(m_slow, QStringLiteral("PNG")), FastConverter::Failed);
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(job.error, QStringLiteral("the fast engine timed out after 1 s"));
        QCOMPARE(job.outputs, QStringList());
        QCOMPARE(entries(out.path()), QStringList());
    }

    // Stop during a long conversion on the fast engine ends the busy worker at once: nothing of
    // the file is left, neither claim nor hidden file, nor the worker's folder.
    void stopEndsABusyWorker()
    {
        QTemporaryDir out;
        SharedConversionSettings settings;
        convertWithFastEngine(settings, QStringLiteral("AVIF"), out.path());
        BatchEngine engine(settings);
        RunLog log(&engine);
        QVERIFY(engine.start({info(m_slow)}));
        QTRY_VERIFY_WITH_TIMEOUT(log.started.count() > 0 && workers().size() == 1, 10000);
        QThread::msleep(500);
        QVERIFY(log.jobs.isEmpty());
        const QString spill = plantSpill(workers().first());
        QVERIFY(!spill.isEmpty());
        QElapsedTimer clock;
        clock.start();
        engine.stop();
        QVERIFY(log.finished.wait(RunTimeout));
        const qint64 ms = clock.elapsed();
        qInfo("stop to finished: %lld ms", ms);
        // A guard only: the figure itself is printed above (and measured in bench/).
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
        QCOMPARE(log.result(0).status, BatchResult::Stopped);
        QCOMPARE(entries(out.path()), QStringList());
        QCOMPARE(workers(), QList<int>());
        QVERIFY(!QFileInfo::exists(spill));
    }

    // A picture within the pixel limits that needs more memory than a worker may have (three
    // frames of 16000 x 8000): the fast engine gives it up naming its bound, the tools refuse it
    // at theirs, and the row says both; the file beside it converts.
    void memoryBoundFailsOnlyThatFile()
    {
        QTemporaryDir out;
        const QString huge = m_dir.filePath(QStringLiteral("huge.webp"));
        QVERIFY(writeFile(huge, hugeAnimation(m_dir.path(), 3)));
        SharedConversionSettings settings;
        convertWithFastEngine(settings, QStringLiteral("WEBP"), out.path());
        BatchEngine engine(settings);
        engine.setJobs(2);
        RunLog log(&engine);
        QVERIFY(engine.start({info(huge), info(m_small.at(0))}));
        QVERIFY(log.waitForEnd());
        const BatchResult failed = log.result(0);
        QCOMPARE(failed.status, BatchResult::Failed);
        const QString limit = QStringLiteral("the fast engine may use %1 GiB")
                                  .arg(ResourceLimits::WorkerAddressBytes >> 30);
        QVERIFY2(failed.note.detail.contains(limit), qPrintable(failed.note.detail));
        QVERIFY2(failed.reason.contains(QLatin1String("cache resources exhausted")),
                 qPrintable(failed.reason));
        QCOMPARE(log.result(1).status, BatchResult::Done);
        QCOMPARE(entries(out.path()), QStringList{"small0.webp"});
    }

    // What the detection table leaves untyped is asked of libvips in a worker too, which lives
    // on for the next file. Last: its worker stays.
    void probeStaysInTheWorker()
    {
        const QString untyped = m_dir.filePath(QStringLiteral("README"));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("4x3"), QStringLiteral("xc:red"),
                           QStringLiteral("PPM:") + untyped}));
        QCOMPARE(DetectImageType(untyped), QString());
        const TypeProbe probe = TypeProbeFor(EngineFast, DefaultToolFolder());
        QCOMPARE(probe(untyped), QStringLiteral("PPM"));
        const QList<int> pool = workers();
        QCOMPARE(pool.size(), 1);
        QCOMPARE(probe(untyped), QStringLiteral("PPM"));
        QCOMPARE(workers(), pool);
        QVERIFY(!mapsLibvips(QStringLiteral("self")));
    }

private:
    QTemporaryDir m_dir;
    QString m_slow;
    QStringList m_small;
};

PICTRAIL_TEST_MAIN_CORE(TestWorker)
#include "tst_worker.moc"
