#include "TestEnv.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "TestTools.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/output/WriteTrouble.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"
#include "list/Detect.h"
#include "list/List.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int RunTimeout = 120000;

QString vendorTool(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/") + name;
}

// A small real picture made by ImageMagick.
bool makePicture(const QString &path, const QString &size = QStringLiteral("8x6"))
{
    return RunAndCapture(vendorTool(QStringLiteral("magick")),
                         {QStringLiteral("-size"), size, QStringLiteral("gradient:red-blue"), path})
               .isEmpty() &&
           QFileInfo(path).size() > 0;
}

// The processes whose parent is this test program.
QList<int> childProcesses()
{
    QList<int> children;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold blanks, so count from its ')'.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1())
            children.append(pid.toInt());
    }
    return children;
}

// The live processes running a program from folder (a zombie runs none).
QList<int> processesRunningFrom(const QString &folder)
{
    QList<int> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!program.isEmpty() && program.startsWith(folder))
            found.append(pid.toInt());
    }
    return found;
}

// The private folders in the cache folder, each with the process its lock names.
QMap<QString, qint64> privateFolderOwners()
{
    QMap<QString, qint64> owners;
    const QString cache = cacheFolder() + QLatin1Char('/');
    for (const QString &name : entries(cache)) {
        if (!QFileInfo(cache + name).isDir())
            continue;
        qint64 pid = 0;
        QString host, app;
        QLockFile lock(cache + name + QStringLiteral(".lock"));
        owners.insert(name, lock.getLockInfo(&pid, &host, &app) ? pid : 0);
    }
    return owners;
}

QStringList foldersOf(const QMap<QString, qint64> &owners, qint64 pid)
{
    QStringList folders;
    for (auto it = owners.begin(); it != owners.end(); ++it) {
        if (it.value() == pid)
            folders.append(it.key());
    }
    return folders;
}

// A tools folder of copies of the recording tool, under the tools' names.
bool makeTools(const QString &folder)
{
    const QString recorder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
    if (!QDir().mkpath(folder))
        return false;
    for (const char *name : {"magick", "cjpeg", "gs"}) {
        if (!QFile::copy(recorder, folder + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    return true;
}

// Starts engine_runner: a whole program running one engine over files into out, with tools.
bool startRunner(QProcess *runner, const QString &tools, const QString &out,
                 const QStringList &files)
{
    runner->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/engine_runner"));
    runner->setArguments(QStringList{QStringLiteral("--app-name"),
                                     QCoreApplication::applicationName(), QStringLiteral("--tools"),
                                     tools, QStringLiteral("--jobs"), QStringLiteral("2"),
                                     QStringLiteral("--out"), out, QStringLiteral("PNG")} +
                         files);
    runner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner->start();
    return runner->waitForStarted();
}

TFileInfo fileInfo(const QString &path, const QString &format)
{
    return TFileInfo{path, QFileInfo(path).fileName(), format};
}

// What one run reported.
struct RunLog
{
    explicit RunLog(BatchEngine *engine)
        : started(engine, &BatchEngine::jobStarted)
        , finishedJobs(engine, &BatchEngine::jobFinished)
        , finished(engine, &BatchEngine::finished)
    {}
    bool waitForEnd() { return finished.count() > 0 || finished.wait(RunTimeout); }
    BatchResult result(int index) const
    {
        for (const QList<QVariant> &args : finishedJobs)
            if (args.at(0).toInt() == index)
                return args.at(1).value<BatchResult>();
        return {};
    }
    int reportsOf(int index) const
    {
        int count = 0;
        for (const QList<QVariant> &args : finishedJobs)
            count += args.at(0).toInt() == index;
        return count;
    }
    QSignalSpy started;
    QSignalSpy finishedJobs;
    QSignalSpy finished;
};

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fakeTools = m_dir.filePath(QStringLiteral("fake tools/"));
        QVERIFY(QDir().mkpath(m_fakeTools));
        const QString recorder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
        for (const char *name : {"magick", "cjpeg", "gs"})
            QVERIFY(QFile::copy(recorder, m_fakeTools + QLatin1String(name)));
    }

    void init() { QCOMPARE(entries(cacheFolder()), QStringList()); }

    // A named pipe, a device, a socket or a folder under a picture's name fails at once with its
    // reason, on both engines and whatever its route, and holds up neither the run nor the
    // sound file beside it. The waits are the test's: the program has no time-out for this.
    void irregularSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reason");
        for (const char *engine : {"tools", "fast"}) {
            const auto row = [engine](const char *kind, const char *name, const char *type,
                                      const char *reason) {
                QTest::addRow("%s, %s, %s", kind, name, engine)
                    << QString::fromLatin1(kind) << QString::fromLatin1(name)
                    << QString::fromLatin1(type)
                    << QStringLiteral("not a regular file: ") + QLatin1String(reason);
            };
            row("fifo", "pipe.png", "PNG", "a named pipe");
            row("fifo", "pipe.svg", "SVG", "a named pipe");
            row("fifo", "pipe.pdf", "PDF", "a named pipe");
            row("fifo", "pipe.eps", "EPS", "a named pipe");
            row("zero", "zero.svg", "SVG", "a character device");
            row("zero", "zero.pdf", "PDF", "a character device");
            row("zero", "zero.jpg", "JPG", "a character device");
            row("socket", "socket.png", "PNG", "a socket");
            row("folder", "album.jpg", "JPG", "a folder");
        }
    }
    void irregularSources()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, reason);
        const QString engineName = QString::fromLatin1(QTest::currentDataTag()).section(' ', -1);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        int socketFd = -1;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("socket")) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(socketFd >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(native.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const QString sound = dir.filePath(QStringLiteral("sound.png"));
        QCOMPARE(
            RunAndCapture(
                QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick"),
                {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), sound}),
            QString());

        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.SavePath = out;
            s.Engine = engineName;
        });
        BatchEngine engine(settings);
        engine.setJobs(1);
        RunLog log(&engine);
        QVERIFY(engine.start({fileInfo(path, type), fileInfo(sound, QStringLiteral("PNG"))}));
        QVERIFY(log.finished.wait(30000));
        if (socketFd >= 0)
            ::close(socketFd);
        const BatchResult odd = log.result(0);
        QCOMPARE(odd.status, BatchResult::Failed);
        QCOMPARE(odd.reason, reason);
        QVERIFY(odd.outputs.isEmpty());
        const BatchResult fine = log.result(1);
        QVERIFY2(fine.status == BatchResult::Done, qPrintable(fine.reason));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("sound.png")});
    }

    void resolveJobs_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("jobs");
        const int cores = std::max(1, QThread::idealThreadCount());
        QTest::newRow("missing or zero") << 0 << cores;
        QTest::newRow("negative") << -3 << cores;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("more than the cores") << 7 << std::min(7, BatchEngine::MaxJobs());
        // Four a core: past that jobs only add memory and processes.
        QTest::newRow("far more than the cores") << 100000 << 4 * cores;
        QTest::newRow("at the cap") << 4 * cores << 4 * cores;
        QTest::newRow("one past the cap") << 4 * cores + 1 << 4 * cores;
    }
    void resolveJobs()
    {
        QFETCH(int, setting);
        QFETCH(int, jobs);
        QCOMPARE(BatchEngine::ResolveJobs(setting), jobs);
        SharedConversionSettings settings;
        BatchEngine engine(settings);
        engine.setJobs(setting);
        QCOMPARE(engine.jobs(), jobs);
    }

    // Files competing for one name get the names a run of one file after another gives them,
    // whatever order the workers finish in; a file already there is never touched. Many jobs on
    // tiny files hand the turn to claim on most often, and place into one folder at once.
    void parallelNamesFollowTheList_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("count");
        QTest::newRow("tools, 4 jobs") << EngineTools << 4 << 20;
        QTest::newRow("fast, 15 jobs, tiny files") << EngineFast << 15 << 60;
    }
    void parallelNamesFollowTheList()
    {
        QFETCH(QString, engine);
        QFETCH(int, jobs);
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(writeFile(out + QStringLiteral("same.png"), "keep me"));
        QList<TFileInfo> files;
        for (int i = 0; i < count; ++i) {
            const QString folder = dir.filePath(QStringLiteral("src%1/").arg(i));
            QVERIFY(QDir().mkpath(folder));
            // Sizes differ, so a mix-up of outputs would show.
            QVERIFY(makePicture(folder + QStringLiteral("same.jpg"),
                                QStringLiteral("%1x4").arg(i + 1)));
            files << fileInfo(folder + QStringLiteral("same.jpg"), QStringLiteral("JPG"));
        }
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.SavePath = out;
            s.Engine = engine;
        });
        // The fast engine keeps a worker, with its private folder, for as long as the engine lives.
        auto batch = std::make_unique<BatchEngine>(settings);
        batch->setJobs(jobs);
        RunLog log(batch.get());
        QVERIFY(batch->start(files));
        QVERIFY(log.waitForEnd());
        batch.reset();

        QCOMPARE(log.finished.first().at(0).toBool(), false);
        QCOMPARE(log.finishedJobs.size(), count);
        for (int i = 0; i < count; ++i) {
            const BatchResult result = log.result(i);
            QCOMPARE(result.status, BatchResult::Done);
            QCOMPARE(result.engine, engine);
            const QString expected = out + QStringLiteral("same (%1).png").arg(i + 1);
            QCOMPARE(result.outputs, QStringList{expected});
            const QString size = RunAndCapture(vendorTool(QStringLiteral("magick")),
                                               {expected, QStringLiteral("-format"),
                                                QStringLiteral("%w"), QStringLiteral("info:")});
            QCOMPARE(size.trimmed(), QString::number(i + 1));
        }
        QCOMPARE(readFile(out + QStringLiteral("same.png")), QByteArray("keep me"));
        QCOMPARE(entries(out).size(), count + 1);
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Two runs writing into one folder at once (as two windows or two command lines would) never
    // take the same name.
    void twoEnginesNeverClash()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        QList<TFileInfo> files[2];
        for (int e = 0; e < 2; ++e) {
            for (int i = 0; i < 8; ++i) {
                const QString folder = dir.filePath(QStringLiteral("e%1/f%2/").arg(e).arg(i));
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(makePicture(folder + QStringLiteral("pic.png")));
                files[e] << fileInfo(folder + QStringLiteral("pic.png"), QStringLiteral("PNG"));
            }
        }
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("GIF");
            s.SavePath = out;
        });
        BatchEngine first(settings), second(settings);
        first.setJobs(2);
        second.setJobs(2);
        RunLog firstLog(&first), secondLog(&second);
        QVERIFY(first.start(files[0]));
        QVERIFY(second.start(files[1]));
        QVERIFY(firstLog.waitForEnd());
        QVERIFY(secondLog.waitForEnd());

        QSet<QString> outputs;
        for (const RunLog *log : {&firstLog, &secondLog}) {
            for (int i = 0; i < 8; ++i) {
                const BatchResult result = log->result(i);
                QCOMPARE(result.status, BatchResult::Done);
                QCOMPARE(result.outputs.size(), 1);
                outputs.insert(result.outputs.first());
                QVERIFY(readFile(result.outputs.first()).startsWith("GIF8"));
            }
        }
        QCOMPARE(outputs.size(), 16);
        QCOMPARE(entries(out).size(), 16);
    }

    // A stop ends the tools at work, removes their partial outputs and intermediates, keeps
    // what was finished, and reports the files not converted as stopped.
    void stopEndsToolsAndCleansUp_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("slowType");
        QTest::newRow("direct route") << "PNG"
                                      << "PNG";
        QTest::newRow("through cjpeg") << "JPG"
                                       << "PNG";
        QTest::newRow("documents") << "PNG"
                                   << "PDF";
    }
    void stopEndsToolsAndCleansUp()
    {
        QFETCH(QString, format);
        QFETCH(QString, slowType);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(src));
        QVERIFY(QDir().mkpath(out));
        const QString slowExt =
            slowType == QLatin1String("PDF") ? QStringLiteral(".pdf") : QStringLiteral(".png");
        QList<TFileInfo> files{fileInfo(src + QStringLiteral("quick.png"), QStringLiteral("PNG"))};
        for (int i = 1; i <= 3; ++i)
            files << fileInfo(src + QStringLiteral("slow%1").arg(i) + slowExt, slowType);
        for (const TFileInfo &file : std::as_const(files))
            QVERIFY(writeFile(file.FileName, "source"));

        ToolEnvironment env;
        env.set("RECORDING_TOOL_SLEEP_IF", "slow");
        env.set("RECORDING_TOOL_SLEEP_MS", "60000");
        env.set("RECORDING_TOOL_PARTIAL", "half");
        env.set("RECORDING_TOOL_WRITE_LAST", "converted");
        env.set("RECORDING_TOOL_WRITE_AFTER", "-outfile");
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = format;
            s.SavePath = out;
        });
        BatchEngine engine(settings);
        engine.setToolFolder(m_fakeTools);
        engine.setJobs(2);
        RunLog log(&engine);
        QVERIFY(engine.start(files));
        // The quick file is done and two slow ones are at work.
        QTRY_VERIFY_WITH_TIMEOUT(log.finishedJobs.size() == 1 && log.started.size() == 3,
                                 RunTimeout);
        QTest::qWait(200);
        QVERIFY(!childProcesses().isEmpty());

        QElapsedTimer clock;
        clock.start();
        engine.stop();
        QVERIFY(engine.isStopping());
        QVERIFY(log.finished.wait(5000));
        // Control is back within a second, however slow the tools were.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log.finished.first().at(0).toBool(), true);
        QVERIFY(!engine.isRunning());
        QCOMPARE(childProcesses(), QList<int>());

        QCOMPARE(log.result(0).status, BatchResult::Done);
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(log.reportsOf(i), 1);
            QCOMPARE(log.result(i).status, BatchResult::Stopped);
            QCOMPARE(log.result(i).reason, QStringLiteral("stopped"));
        }
        const QString quick = out + QStringLiteral("quick.") + format.toLower();
        QCOMPARE(entries(out), QStringList{QFileInfo(quick).fileName()});
        // The JPG route's output is what the stand-in for cjpeg wrote after "-outfile".
        QCOMPARE(readFile(quick),
                 QByteArray(format == QLatin1String("JPG") ? "written" : "converted"));
        QCOMPARE(entries(src).size(), 4);
        QCOMPARE(entries(cacheFolder()), QStringList());

        // The engine takes a new run afterwards.
        RunLog again(&engine);
        QVERIFY(engine.start({files.first()}));
        QVERIFY(again.waitForEnd());
        QCOMPARE(again.result(0).status, BatchResult::Done);
    }

    // A failure says why: in the tool's own words, or in this program's.
    void reasons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("noTools");
        QTest::addColumn<QString>("reason"); // a regular expression

        QTest::newRow("damaged JPEG") << "bad.jpg"
                                      << "JPG"
                                      << "PNG" << false << "Premature end of JPEG file";
        QTest::newRow("damaged JPEG to AVIF") << "bad.jpg"
                                              << "JPG"
                                              << "AVIF" << false << "Premature end of JPEG file";
        QTest::newRow("missing tool") << "good.png"
                                      << "PNG"
                                      << "GIF" << true << "^tool not found: .*/magick$";
        QTest::newRow("not a document") << "junk.pdf"
                                        << "PDF"
                                        << "PNG" << false << "^no pages produced: Error: ";
        QTest::newRow("missing Ghostscript") << "junk.pdf"
                                             << "PDF"
                                             << "PNG" << true << "^tool not found: .*/gs$";
        QTest::newRow("no type") << "good.png"
                                 << ""
                                 << "PNG" << false << "^unknown type$";
    }
    void reasons()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(bool, noTools);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == QLatin1String("bad.jpg")) {
            QVERIFY(makePicture(path, QStringLiteral("64x48")));
            QFile file(path);
            QVERIFY(file.resize(file.size() * 3 / 4));
        } else if (name == QLatin1String("good.png")) {
            QVERIFY(makePicture(path));
        } else {
            QVERIFY(writeFile(path, "garbage"));
        }
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) { s.SaveFormat = format; });
        BatchEngine engine(settings);
        if (noTools)
            engine.setToolFolder(dir.filePath(QStringLiteral("no tools")));
        RunLog log(&engine);
        QElapsedTimer wall;
        wall.start();
        QVERIFY(engine.start({fileInfo(path, type)}));
        QVERIFY(log.waitForEnd());
        const qint64 wholeRun = wall.elapsed();

        const BatchResult result = log.result(0);
        QCOMPARE(result.status, BatchResult::Failed);
        QVERIFY2(QRegularExpression(reason).match(result.reason).hasMatch(),
                 qPrintable(result.reason));
        QVERIFY(result.reason.count(QLatin1Char('\n')) < 3);
        QVERIFY(result.outputs.isEmpty());
        QVERIFY2(result.ms >= 0 && result.ms <= wholeRun, qPrintable(QString::number(result.ms)));
        QCOMPARE(entries(dir.path()), QStringList{name});
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A file's time runs from its start to its result, converted or failed: never less than its
    // tool took, never more than the whole run.
    void timeTaken_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("converted") << false;
        QTest::newRow("failed") << true;
    }
    void timeTaken()
    {
        QFETCH(bool, fails);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.png"));
        QVERIFY(writeFile(path, "source"));
        constexpr int toolMs = 300;
        ToolEnvironment env;
        env.set("RECORDING_TOOL_SLEEP_MS", QByteArray::number(toolMs));
        env.set("RECORDING_TOOL_WRITE_LAST", "converted");
        if (fails)
            env.set("RECORDING_TOOL_FAIL_IF", "slow");
        SharedConversionSettings settings;
        settings.update([](ConversionSettings &s) { s.SaveFormat = QStringLiteral("GIF"); });
        BatchEngine engine(settings);
        engine.setToolFolder(m_fakeTools);
        RunLog log(&engine);
        QElapsedTimer wall;
        wall.start();
        QVERIFY(engine.start({fileInfo(path, QStringLiteral("PNG"))}));
        QVERIFY(log.waitForEnd());
        const qint64 wholeRun = wall.elapsed();

        const BatchResult result = log.result(0);
        QCOMPARE(result.status, fails ? BatchResult::Failed : BatchResult::Done);
        QVERIFY2(result.ms >= toolMs && result.ms <= wholeRun,
                 qPrintable(QStringLiteral("%1 ms of %2").arg(result.ms).arg(wholeRun)));
    }

    // One file at a time, the engine makes exactly the tool calls of converting the list in
    // order, file by file.
    void oneJobMakesTheSerialCalls()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src));
        QList<TFileInfo> files{fileInfo(src + QStringLiteral("a.png"), QStringLiteral("PNG")),
                               fileInfo(src + QStringLiteral("b.ai"), QStringLiteral("AI")),
                               fileInfo(src + QStringLiteral("c.gif"), QStringLiteral("GIF")),
                               fileInfo(src + QStringLiteral("d.jpg"), QStringLiteral("JPG"))};
        for (const TFileInfo &file : std::as_const(files))
            QVERIFY(writeFile(file.FileName, "source"));
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        // A one-pixel PAM: what an animation's frames to WEBP are read from.
        env.set("RECORDING_TOOL_WRITE_LAST",
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc");
        SharedConversionSettings settings;
        settings.update([](ConversionSettings &s) { s.SaveFormat = QStringLiteral("WEBP"); });

        // File by file through the conversions themselves.
        for (const TFileInfo &file : std::as_const(files)) {
            Converter converter(settings, m_fakeTools);
            if (file.Format == QLatin1String("AI"))
                QVERIFY(converter.ConvertIllustration(file.FileName));
            else
                QVERIFY(converter.ConvertImage(file.FileName, file.Format));
            for (const QString &output : converter.outputs())
                QVERIFY(QFile::remove(output));
        }
        const QByteArray serial = readFile(log);
        QVERIFY(QFile::remove(log));

        BatchEngine engine(settings);
        engine.setToolFolder(m_fakeTools);
        engine.setJobs(1);
        RunLog runLog(&engine);
        QVERIFY(engine.start(files));
        QVERIFY(runLog.waitForEnd());
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(runLog.result(i).status, BatchResult::Done);

        // The illustration's raster lies in a private folder whose name differs from run to run.
        // So do the hidden names the outputs are written under until they are complete.
        const auto normalise = [](QByteArray calls) {
            return QString::fromUtf8(calls)
                .replace(QRegularExpression(QStringLiteral("/job-[^/]+/")), QStringLiteral("/job/"))
                .replace(QRegularExpression(QStringLiteral("\\.pictrail-[A-Za-z0-9]{6}\\.")),
                         QStringLiteral(".pictrail-XXXXXX."));
        };
        QVERIFY(!serial.isEmpty());
        QCOMPARE(normalise(readFile(log)), normalise(serial));
    }

    // A run killed the way a crash, a logout or a power cut kills it: its tools end with it
    // within a second, no output is left cut under its real name, and the next start of an
    // engine reclaims the dead run's private folders but keeps those of a run still alive.
    void killedRun_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("direct route") << "png";
        QTest::newRow("documents") << "pdf";
    }
    void killedRun()
    {
        QFETCH(QString, ext);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        const QString out = dir.filePath(QStringLiteral("out/"));
        const QString outLive = dir.filePath(QStringLiteral("out live/"));
        const QString tools = dir.filePath(QStringLiteral("tools/"));
        const QString toolsLive = dir.filePath(QStringLiteral("tools live/"));
        for (const QString &folder : {src, out, outLive})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(makeTools(tools));
        QVERIFY(makeTools(toolsLive));
        const QStringList files{src + QStringLiteral("slow1.") + ext,
                                src + QStringLiteral("slow2.") + ext};
        for (const QString &file : files + QStringList{src + QStringLiteral("slow3.png")})
            QVERIFY(writeFile(file, "source"));
        const bool direct = ext == QLatin1String("png");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_SLEEP_IF", "slow");
        env.set("RECORDING_TOOL_SLEEP_MS", "60000");
        env.set("RECORDING_TOOL_WRITE_LAST", "converted");
        // ImageMagick's stand-in writes half its output before it takes its time (Ghostscript's
        // last argument is its source, so its stand-in writes nothing early).
        if (direct)
            env.set("RECORDING_TOOL_PARTIAL", "half");

        QProcess killed, live;
        QVERIFY(startRunner(&killed, tools, out, files));
        QTRY_COMPARE_WITH_TIMEOUT(processesRunningFrom(tools).size(), 2, RunTimeout);
        // The second run starts, and reclaims, while the first one is alive.
        QVERIFY(startRunner(&live, toolsLive, outLive, {src + QStringLiteral("slow3.png")}));
        QTRY_COMPARE_WITH_TIMEOUT(processesRunningFrom(toolsLive).size(), 1, RunTimeout);
        const QRegularExpression partial(
            QStringLiteral("^\\.slow[12]\\.pictrail-[A-Za-z0-9]{6}\\.png$"));
        if (direct) {
            QTRY_VERIFY_WITH_TIMEOUT(entries(out).filter(partial).size() == 2, RunTimeout);
            for (const QString &name : entries(out).filter(partial))
                QTRY_COMPARE(readFile(out + name), QByteArray("half"));
        }
        const QMap<QString, qint64> before = privateFolderOwners();
        const QStringList deadFolders = foldersOf(before, killed.processId());
        const QStringList liveFolders = foldersOf(before, live.processId());
        QCOMPARE(deadFolders.size(), 2);
        QCOMPARE(liveFolders.size(), 1);

        QCOMPARE(::kill(pid_t(killed.processId()), SIGKILL), 0);
        QVERIFY(killed.waitForFinished(5000));
        QTest::qWait(1000);

        // No tool of the killed run is left; the live run's tool works on.
        QCOMPARE(processesRunningFrom(tools), QList<int>());
        QCOMPARE(processesRunningFrom(toolsLive).size(), 1);
        // Under a real name there is at most an empty claim; the partial output is hidden.
        QStringList expected;
        if (direct)
            expected = QStringList{QStringLiteral("slow1.png"), QStringLiteral("slow2.png")};
        for (const QString &name : entries(out)) {
            if (partial.match(name).hasMatch()) {
                QCOMPARE(readFile(out + name), QByteArray("half"));
                continue;
            }
            QCOMPARE(QFileInfo(out + name).size(), 0);
            QVERIFY2(expected.removeOne(name), qPrintable(name));
        }
        QCOMPARE(expected, QStringList());
        QCOMPARE(privateFolderOwners(), before);

        // A new engine's start reclaims what the killed run left, and only that: its private
        // folders, and the hidden files and the still empty claims of the outputs it was making.
        // A folder made before folders had locks goes too; other files in the cache folder stay.
        const QString cache = cacheFolder() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(cache + QStringLiteral("names-0ld0ne")));
        QVERIFY(writeFile(cache + QStringLiteral("names-0ld0ne/input.png"), "old"));
        QVERIFY(writeFile(cache + QStringLiteral("job-other.bmp"), "not ours"));
        SharedConversionSettings settings;
        BatchEngine engine(settings);
        RunLog log(&engine);
        QVERIFY(engine.start({}));
        QVERIFY(log.waitForEnd());
        const QMap<QString, qint64> after = privateFolderOwners();
        QCOMPARE(after.keys(), liveFolders);
        QCOMPARE(entries(out), QStringList());
        QCOMPARE(entries(outLive).size(), 2); // its claim and its hidden file
        QStringList left = entries(cacheFolder());
        left.sort();
        QStringList kept{QStringLiteral("job-other.bmp"), liveFolders.first(),
                         liveFolders.first() + QStringLiteral(".lock")};
        kept.sort();
        QCOMPARE(left, kept);
        QVERIFY(QFile::remove(cache + QStringLiteral("job-other.bmp")));

        // The live run ends the same way; its folder then goes too.
        QCOMPARE(::kill(pid_t(live.processId()), SIGKILL), 0);
        QVERIFY(live.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(processesRunningFrom(toolsLive), QList<int>(), 1000);
        ReclaimLeftovers();
        QCOMPARE(entries(outLive), QStringList());
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // The cause a failed write is told with, from what the folder says of itself; a figure of
    // free space only counts as full below what the file needed (1 MiB at least), or when the
    // tool already said so.
    void writeTroubleWords_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<qint64>("freeInodes");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("words");
        const qint64 lots = qint64(50) << 30;
        QTest::newRow("room") << false << true << lots << qint64(1000) << qint64(1000) << ""
                              << "";
        QTest::newRow("full") << false << true << qint64(12 * 1024) << qint64(1000) << qint64(1000)
                              << ""
                              << "disk full in /out/ (12.0 kB free)";
        QTest::newRow("less than the source")
            << false << true << qint64(3) << qint64(1000) << qint64(5) << ""
            << "disk full in /out/ (3 bytes free)";
        QTest::newRow("room for the source, not a megabyte")
            << false << true << qint64(500000) << qint64(1000) << qint64(1000) << ""
            << "disk full in /out/ (488 kB free)";
        QTest::newRow("the tool says so")
            << false << true << qint64(40) << qint64(1000) << qint64(1000)
            << QString::fromLocal8Bit(::strerror(ENOSPC)) << "disk full in /out/ (40 bytes free)";
        QTest::newRow("no inodes") << false << true << lots << qint64(0) << qint64(1000) << ""
                                   << "no room for more files in /out/ (no inodes left)";
        QTest::newRow("no inode count") << false << true << lots << qint64(-1) << qint64(1000) << ""
                                        << "";
        QTest::newRow("read-only") << true << true << lots << qint64(1000) << qint64(1000) << ""
                                   << "read-only folder /out/";
        QTest::newRow("read-only and full")
            << true << true << qint64(0) << qint64(0) << qint64(1000) << ""
            << "read-only folder /out/";
        QTest::newRow("no permission")
            << false << false << lots << qint64(1000) << qint64(1000) << ""
            << "no permission to write in /out/";
    }
    void writeTroubleWords()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, writable);
        QFETCH(qint64, freeBytes);
        QFETCH(qint64, freeInodes);
        QFETCH(qint64, needed);
        QFETCH(QString, reason);
        QFETCH(QString, words);
        FolderState state;
        state.Known = true;
        state.ReadOnly = readOnly;
        state.Writable = writable;
        state.FreeBytes = freeBytes;
        state.FreeInodes = freeInodes;
        QCOMPARE(WriteTroubleFor(QStringLiteral("/out"), state, needed, reason), words);
        // A folder that cannot be read says nothing.
        QCOMPARE(WriteTroubleFor(QStringLiteral("/out"), FolderState{}, needed, reason), QString());
    }

    // A run killed in the middle of a document, with real tools and on either engine: the pages
    // placed so far stay while no one has started since, though no result lists them; the next
    // start removes them, as a stop would have, and leaves nothing of the document.
    void killedDocumentLosesItsPages_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << "tools";
        QTest::newRow("fast") << "fast";
    }
    void killedDocumentLosesItsPages()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        // A small first page, then pages just inside the pixel limit at 384 dpi (15950 x 7950
        // pixels), which take each engine seconds: the kill comes while they are in hand.
        QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R 7 0 R] /Count 4 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] "
                                  "/Contents 4 0 R >>",
                                  "<< /Length 19 >>\nstream\n0 0 1 rg 8 8 40 40 re f\nendstream"};
        for (int page = 0; page < 3; ++page)
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2990 1490] /Contents 4 0 R >>";
        const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(writeFile(pdf, pdfFromObjects(objects)));

        QProcess killed;
        killed.setProgram(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/engine_runner"));
        killed.setArguments({QStringLiteral("--app-name"), QCoreApplication::applicationName(),
                             QStringLiteral("--engine"), engine, QStringLiteral("--out"), out,
                             QStringLiteral("PNG"), pdf});
        killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        killed.start();
        QVERIFY(killed.waitForStarted());
        const QString first = out + QStringLiteral("doc-001.png");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first).size() > 0, RunTimeout);
        QCOMPARE(::kill(pid_t(killed.processId()), SIGKILL), 0);
        QVERIFY(killed.waitForFinished(5000));
        // The run ended in the middle: it reported nothing, and the first page is there.
        QVERIFY(!killed.readAllStandardOutput().contains("finished"));
        QVERIFY(entries(out).contains(QStringLiteral("doc-001.png")));

        SharedConversionSettings settings;
        BatchEngine next(settings);
        RunLog log(&next);
        QVERIFY(next.start({}));
        QVERIFY(log.waitForEnd());
        QCOMPARE(entries(out), QStringList());
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Files found by walking a given folder keep their place below the output folder when the
    // options keep the tree: dropping Photos/ gives OUT/Photos/2023/a.png. Single files go to the
    // top; names still never replace a file. Without the option every output lands flat.
    void keepTree_data()
    {
        QTest::addColumn<bool>("keepTree");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("kept") << true
                              << QStringList{"Photos/2022/a.png",
                                             "Photos/2023/a (1).png",
                                             "Photos/2023/a.png",
                                             "Photos/2023/june/b.png",
                                             "Photos/a.png",
                                             "Photos/art.png",
                                             "a.png",
                                             "single.png"};
        QTest::newRow("flat")
            << false
            << QStringList{"Photos/2023/a.png", "a (1).png", "a (2).png", "a (3).png", "a.png",
                           "art.png",           "b.png",     "single.png"};
    }

    void keepTree()
    {
        QFETCH(bool, keepTree);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString photos = dir.filePath(QStringLiteral("in/Photos"));
        for (const char *folder : {"2022", "2023/june"})
            QVERIFY(QDir(photos).mkpath(QLatin1String(folder)));
        for (const char *name : {"a.png", "2022/a.png", "2023/a.png", "2023/june/b.png"})
            QVERIFY(makePicture(photos + QLatin1Char('/') + QLatin1String(name)));
        // An EPS in the tree takes Ghostscript's route and keeps its place too.
        QVERIFY(writeFile(photos + QStringLiteral("/art.eps"),
                          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: -10 -10 26 14\n"
                          "0 0 1 setrgbcolor -10 -10 36 24 rectfill showpage\n"));
        const QString single = dir.filePath(QStringLiteral("in/single.png"));
        QVERIFY(makePicture(single));
        // Already in the output folder: never replaced.
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir(out).mkpath(QStringLiteral("Photos/2023")));
        QVERIFY(writeFile(out + QStringLiteral("Photos/2023/a.png"), "keep me"));
        QVERIFY(writeFile(out + QStringLiteral("a.png"), "keep me too"));

        // The list as the window and the command line make it: each walked file with its folder.
        QList<TFileInfo> files;
        for (const QString &given : {photos, single}) {
            WalkPath(given, [&files](const QString &File, const QString &Folder) {
                const QString type = DetectImageType(File);
                TFileInfo info{File, QFileInfo(File).fileName(), type};
                info.Root = Folder;
                files << info;
            });
        }
        QCOMPARE(files.size(), 6);
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.SavePath = out;
            s.KeepTree = keepTree;
        });
        BatchEngine engine(settings);
        engine.setJobs(2);
        RunLog log(&engine);
        QVERIFY(engine.start(files));
        QVERIFY(log.waitForEnd());

        for (int i = 0; i < files.size(); ++i)
            QVERIFY2(log.result(i).status == BatchResult::Done, qPrintable(log.result(i).reason));
        QStringList written;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(out).relativeFilePath(it.next());
        written.sort();
        QCOMPARE(written, expected);
        QCOMPARE(readFile(out + QStringLiteral("Photos/2023/a.png")), QByteArray("keep me"));
        QCOMPARE(readFile(out + QStringLiteral("a.png")), QByteArray("keep me too"));
        // Each output is where its result says.
        for (int i = 0; i < files.size(); ++i) {
            const QString output = log.result(i).outputs.value(0);
            QVERIFY2(output.startsWith(out), qPrintable(output));
            if (keepTree && !files[i].Root.isEmpty()) {
                const QString below = QDir(dir.filePath(QStringLiteral("in")))
                                          .relativeFilePath(QFileInfo(files[i].FileName).path());
                QCOMPARE(QFileInfo(output).path(), QDir::cleanPath(out + below));
            }
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

private:
    QTemporaryDir m_dir;
    QString m_fakeTools;
};

PICTRAIL_TEST_MAIN_CORE(TestEngine)
#include "tst_engine.moc"
