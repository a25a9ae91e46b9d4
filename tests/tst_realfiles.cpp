#include "TestEnv.h"

#include "convert/system/Runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <functional>

// Every file of tests/corpus (real files other programs made, copied from Debian packages) goes
// to every target on both engines through pictrail-cli itself, as a user's script runs it. What
// comes out is judged by readers that did not write it.

namespace {

constexpr qint64 CliTimeLimitMs = 540000;
constexpr qint64 ReaderTimeLimitMs = 120000;

const QStringList Targets = {QStringLiteral("JPG"),  QStringLiteral("PNG"),  QStringLiteral("GIF"),
                             QStringLiteral("WEBP"), QStringLiteral("TIFF"), QStringLiteral("AVIF"),
                             QStringLiteral("JXL")};
const QStringList Engines = {QStringLiteral("tools"), QStringLiteral("fast")};
const QStringList LocationPolicies = {QStringLiteral("no-location"), QStringLiteral("strip")};

QString binFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// One line of MANIFEST.tsv, with what a second reader says of the file.
struct CorpusFile
{
    QString name;
    QString sha256;
    bool convertible = false; // "convert": a library here reads it; "refuse": none does
    QString type;             // what the list and the JSON call it
    int pages = 1;            // outputs a conversion makes: a PDF's pages, as pdfinfo counts them
    bool hasGps = false;      // the source itself carries a location, as exiftool reads it
    bool translucent = false; // a raster in which Qt reads pixels that are not opaque
    QString path() const { return QStringLiteral(PICTRAIL_CORPUS "/") + name; }
    QString stem() const { return QFileInfo(name).completeBaseName(); }
};

// One pictrail-cli run over some of the corpus, and what it reported of each file.
struct Run
{
    QString engine;
    QString target;
    QString policy = QStringLiteral("keep");
    int quality = 0; // 0: the default
    QList<int> files;
    QString folder;
    QString failure; // why the run itself went wrong
    QHash<QString, QJsonObject> reports;
    QString name() const
    {
        return QStringLiteral("%1 %2 %3%4")
            .arg(target, engine, policy, quality ? QStringLiteral(" q%1").arg(quality) : QString());
    }
};

// What the readers found of one file in one run.
struct Verdict
{
    QStringList problems; // outputs that do not read back, or that keep a location
    QStringList strays;   // files in the output folder for this source that it did not report
};

ToolRun runReader(const QString &program, const QStringList &arguments)
{
    ToolRunOptions options;
    options.TimeLimitMs = ReaderTimeLimitMs;
    return RunTool(QStandardPaths::findExecutable(program), arguments, options);
}

// Whether a reader read the file without a word of complaint.
bool readsCleanly(const ToolRun &run)
{
    return run.Started && !run.Crashed && !run.TimedOut && run.ExitCode == 0;
}

// The reader's last line that says more than the file's name, where its complaint is.
QString lastLine(const ToolRun &run, const QString &path)
{
    QStringList lines = run.Output.trimmed().split(QLatin1Char('\n'));
    lines.removeAll(QStringLiteral("ERROR: ") + path);
    QString line = lines.isEmpty() ? QString() : lines.constLast().trimmed();
    return line.isEmpty() ? QStringLiteral("exit %1").arg(run.ExitCode)
                          : line.remove(path).trimmed().left(160);
}

// Why Path does not decode as Target with readers other than its writer; empty when it does.
// Scratch is a free file name for a reader that must write its pixels somewhere.
QString decodeProblem(const QString &path, const QString &target, const QString &scratch)
{
    struct Reading
    {
        QString program;
        QStringList arguments;
        // A line of a reader that goes on past a fault, telling of the fault: libtiff's errors
        // ("Module: text", its warnings "Module: Warning, text"), webpinfo's warnings.
        QString complaint;
    };
    const QString y4m = scratch + QStringLiteral(".y4m");
    static const QHash<QString, QList<Reading>> readers = {
        {QStringLiteral("JPG"),
         {{QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null")}}}},
        {QStringLiteral("PNG"), {{QStringLiteral("pngcheck"), {QStringLiteral("-q")}}}},
        {QStringLiteral("GIF"), {{QStringLiteral("gifsicle"), {QStringLiteral("--info")}}}},
        {QStringLiteral("WEBP"),
         {{QStringLiteral("webpmux"), {QStringLiteral("-info")}},
          {QStringLiteral("webpinfo"),
           {QStringLiteral("-quiet"), QStringLiteral("-diag")},
           QStringLiteral("^Warning: .*$")}}},
        {QStringLiteral("TIFF"),
         {{QStringLiteral("tiffinfo"),
           {QStringLiteral("-D")},
           QStringLiteral("^(TIFF\\w*|\\S+\\.tiff?): (?!Warning).*$")}}},
        {QStringLiteral("AVIF"),
         {{QStringLiteral("heif-info"), {}}, {QStringLiteral("avifdec"), {}}}},
        // Without an output file djxl decodes every frame and keeps nothing.
        {QStringLiteral("JXL"), {{QStringLiteral("djxl"), {}}}},
    };
    for (const Reading &reading : readers.value(target)) {
        QStringList arguments = reading.arguments;
        arguments << path;
        // avifdec decodes only to write; YUV frames carry no colour profile its PNG writer
        // could refuse.
        if (reading.program == QLatin1String("avifdec"))
            arguments << y4m;
        const ToolRun run = runReader(reading.program, arguments);
        QFile::remove(y4m);
        const QRegularExpressionMatch complaint =
            reading.complaint.isEmpty()
                ? QRegularExpressionMatch()
                : QRegularExpression(reading.complaint, QRegularExpression::MultilineOption)
                      .match(run.Output);
        if (!readsCleanly(run) || complaint.hasMatch())
            return QStringLiteral("%1: %2: %3")
                .arg(QFileInfo(path).fileName(), reading.program,
                     complaint.hasMatch() ? complaint.captured(0).left(160) : lastLine(run, path));
    }
    return {};
}

// The location tags exiftool finds in Path (EXIF's GPS directory or XMP's), one line.
QString locationTags(const QString &path)
{
    const ToolRun run =
        runReader(QStringLiteral("exiftool"),
                  {QStringLiteral("-m"), QStringLiteral("-q"), QStringLiteral("-q"),
                   QStringLiteral("-S"), QStringLiteral("-gps:all"),
                   QStringLiteral("-xmp:GPSLatitude"), QStringLiteral("-xmp:GPSLongitude"), path});
    return run.Output.simplified();
}

// Where a JPEG XL output holds a JPEG to rebuild (the lossless route from a JPEG), the location
// tags of the rebuilt JPEG.
QString rebuiltJpegLocation(const QString &path, const QString &scratch)
{
    const QString jpeg = scratch + QStringLiteral(".jpg");
    const ToolRun run = runReader(QStringLiteral("djxl"), {path, jpeg});
    const QString tags =
        readsCleanly(run) && QFileInfo(jpeg).size() > 0 ? locationTags(jpeg) : QString();
    QFile::remove(jpeg);
    return tags;
}

int pdfPages(const QString &path)
{
    const ToolRun run = runReader(QStringLiteral("pdfinfo"), {path});
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(run.Output);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool hasTranslucentPixels(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255)
                return true;
        }
    }
    return false;
}

// Why Output (a JPG of Source) does not show Source flattened onto white, empty when it does:
// what was transparent must come out white, what was half transparent the colour over white.
QString flatteningProblem(const QImage &source, const QImage &output)
{
    if (output.size() != source.size())
        return QStringLiteral("the output is %1x%2, its source %3x%4")
            .arg(output.width())
            .arg(output.height())
            .arg(source.width())
            .arg(source.height());
    const QImage in = source.convertToFormat(QImage::Format_ARGB32);
    const QImage out = output.convertToFormat(QImage::Format_RGB32);
    double clear[3] = {0, 0, 0}, partialError = 0;
    qint64 clearCount = 0, partialCount = 0;
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            const QRgb s = in.pixel(x, y), o = out.pixel(x, y);
            const int alpha = qAlpha(s);
            const int sc[3] = {qRed(s), qGreen(s), qBlue(s)},
                      oc[3] = {qRed(o), qGreen(o), qBlue(o)};
            for (int c = 0; c < 3; ++c) {
                if (alpha == 0)
                    clear[c] += oc[c];
                else if (alpha < 255)
                    partialError += qAbs(oc[c] - (sc[c] * alpha + 255 * (255 - alpha)) / 255.0) / 3;
            }
            clearCount += alpha == 0;
            partialCount += alpha > 0 && alpha < 255;
        }
    }
    // JPEG's own error at the default quality stays within these on the corpus.
    constexpr double WhiteAtLeast = 235, PartialErrorAtMost = 30;
    const double darkest =
        clearCount ? std::min({clear[0], clear[1], clear[2]}) / double(clearCount) : 255;
    const double error = partialCount ? partialError / double(partialCount) : 0;
    if (darkest < WhiteAtLeast || error > PartialErrorAtMost)
        return QStringLiteral("transparent pixels come out at %1 (white: 255), half-transparent "
                              "ones %2 off their colour over white")
            .arg(darkest, 0, 'f', 0)
            .arg(error, 0, 'f', 0);
    return {};
}

// Runs Work(0..Count-1) on Threads threads and waits for all of them.
void inParallel(int count, int threads, const std::function<void(int)> &work)
{
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, threads));
    for (int i = 0; i < count; ++i)
        pool.start([&work, i] { work(i); });
    pool.waitForDone();
}

QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

} // namespace

class TestRealFiles : public QObject
{
    Q_OBJECT

private:
    QList<CorpusFile> m_files;
    QList<Run> m_runs;
    QHash<QString, Verdict> m_verdicts; // by run index and file name
    QTemporaryDir m_dir;
    int m_jobs = 1;

    static QString key(int run, const QString &file) { return QString::number(run) + file; }

    bool readManifest(QString *error)
    {
        QFile manifest(QStringLiteral(PICTRAIL_CORPUS "/MANIFEST.tsv"));
        if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = manifest.errorString();
            return false;
        }
        QTextStream in(&manifest);
        while (!in.atEnd()) {
            const QStringList columns = in.readLine().split(QLatin1Char('\t'));
            if (columns.size() < 8 || columns[0].startsWith(QLatin1Char('#')) ||
                columns[0] == QLatin1String("file"))
                continue;
            CorpusFile file;
            file.name = columns[0];
            file.sha256 = columns[4];
            file.convertible = columns[5] == QLatin1String("convert");
            file.type = columns[6];
            m_files.append(file);
        }
        return !m_files.isEmpty();
    }

    void planRuns()
    {
        QList<int> all, located, locatedJpegs;
        for (int i = 0; i < m_files.size(); ++i) {
            all << i;
            if (m_files[i].hasGps && m_files[i].convertible) {
                located << i;
                if (m_files[i].type == QLatin1String("JPG"))
                    locatedJpegs << i;
            }
        }
        for (const QString &engine : Engines) {
            for (const QString &target : Targets)
                m_runs.append({engine, target, QStringLiteral("keep"), 0, all});
            for (const QString &policy : LocationPolicies) {
                for (const QString &target : Targets)
                    m_runs.append({engine, target, policy, 0, located});
                // The lossless route from a JPEG, whose rebuilt JPEG must not bring it back.
                m_runs.append({engine, QStringLiteral("JXL"), policy, 100, locatedJpegs});
            }
        }
    }

    void convert(Run &run, int index)
    {
        run.folder = m_dir.filePath(QStringLiteral("run-%1").arg(index));
        QStringList arguments = {QStringLiteral("--json"),     QStringLiteral("--quiet"),
                                 QStringLiteral("--format"),   run.target,
                                 QStringLiteral("--engine"),   run.engine,
                                 QStringLiteral("--metadata"), run.policy,
                                 QStringLiteral("--jobs"),     QString::number(m_jobs),
                                 QStringLiteral("--output"),   run.folder};
        if (run.quality > 0)
            arguments << QStringLiteral("--quality") << QString::number(run.quality);
        for (int file : run.files)
            arguments << m_files[file].path();
        QProcess cli;
        cli.setProcessEnvironment(cliEnvironment());
        cli.start(binFolder() + QStringLiteral("pictrail-cli"), arguments);
        if (!cli.waitForFinished(int(CliTimeLimitMs))) {
            cli.kill();
            cli.waitForFinished();
            run.failure = QStringLiteral("pictrail-cli did not finish");
            return;
        }
        if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() > 1)
            run.failure = QStringLiteral("pictrail-cli ended with %1: %2")
                              .arg(cli.exitCode())
                              .arg(QString::fromUtf8(cli.readAllStandardError().left(300)));
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n')) {
            const QJsonObject report = QJsonDocument::fromJson(line).object();
            if (!report.isEmpty())
                run.reports.insert(QFileInfo(report[QLatin1String("input")].toString()).fileName(),
                                   report);
        }
    }

    // Every name in the run's folder that belongs to File: its outputs ("name.ext",
    // "name-001.ext"), and any hidden or claimed name made for it.
    QStringList namesFor(const Run &run, const CorpusFile &file) const
    {
        const QRegularExpression own(
            QStringLiteral("^\\.?%1(\\.|-\\d+\\.)").arg(QRegularExpression::escape(file.stem())));
        QStringList names;
        QDirIterator it(run.folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (own.match(name).hasMatch())
                names << name;
        }
        return names;
    }

    Verdict judge(const Run &run, const CorpusFile &file, const QString &scratch) const
    {
        Verdict verdict;
        const QJsonObject report = run.reports.value(file.name);
        QStringList reported;
        for (const QJsonValue &output : report[QLatin1String("outputs")].toArray())
            reported << QFileInfo(output.toString()).fileName();
        for (const QString &name : namesFor(run, file)) {
            if (!reported.contains(name))
                verdict.strays << name;
        }
        for (const QString &name : reported) {
            const QString path = run.folder + QLatin1Char('/') + name;
            const QString problem = decodeProblem(path, run.target, scratch);
            if (!problem.isEmpty())
                verdict.problems << problem;
            if (run.policy == QLatin1String("keep"))
                continue;
            const QString tags = locationTags(path);
            if (!tags.isEmpty())
                verdict.problems << name + QStringLiteral(" keeps ") + tags;
            const QString rebuilt =
                run.target == QLatin1String("JXL") ? rebuiltJpegLocation(path, scratch) : QString();
            if (!rebuilt.isEmpty())
                verdict.problems << name + QStringLiteral(" rebuilds a JPEG with ") + rebuilt;
        }
        return verdict;
    }

    void writeTable(const QString &path) const
    {
        QFile table(path);
        QVERIFY2(table.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text),
                 qPrintable(table.errorString()));
        QTextStream out(&table);
        out << "file\ttarget\tengine\tmetadata\tquality\tstatus\toutputs\texpected\tconverted_by\t"
               "reason\twarnings\tproblems\n";
        for (int r = 0; r < m_runs.size(); ++r) {
            const Run &run = m_runs[r];
            for (int f : run.files) {
                const CorpusFile &file = m_files[f];
                const QJsonObject report = run.reports.value(file.name);
                const Verdict verdict = m_verdicts.value(key(r, file.name));
                const QStringList problems = verdict.problems + verdict.strays;
                out << file.name << '\t' << run.target << '\t' << run.engine << '\t' << run.policy
                    << '\t' << (run.quality ? QString::number(run.quality) : QStringLiteral("-"))
                    << '\t' << report[QLatin1String("status")].toString(QStringLiteral("missing"))
                    << '\t' << report[QLatin1String("outputs")].toArray().size() << '\t'
                    << (file.convertible ? QString::number(file.pages) : QStringLiteral("0"))
                    << '\t' << report[QLatin1String("engine")].toString() << '\t'
                    << report[QLatin1String("reason")].toString().simplified().left(200) << '\t'
                    << report[QLatin1String("warnings")]
                           .toVariant()
                           .toStringList()
                           .join(QStringLiteral(" | "))
                           .simplified()
                           .left(200)
                    << '\t' << problems.join(QStringLiteral("; ")).simplified() << '\n';
            }
        }
    }

    // The data rows of every run whose policy is in Policies: file x target x engine.
    void runRows(const QStringList &policies)
    {
        QTest::addColumn<int>("run");
        QTest::addColumn<int>("file");
        for (int r = 0; r < m_runs.size(); ++r) {
            if (!policies.contains(m_runs[r].policy))
                continue;
            for (int f : m_runs[r].files)
                QTest::addRow("%s %s", qPrintable(m_files[f].name), qPrintable(m_runs[r].name()))
                    << r << f;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // exiftool is Perl, which would warn of the test's locale in every answer.
        qputenv("PERL_BADLANG", "0");
        // PICTRAIL_KEEP_OUTPUTS=1 keeps every run's outputs to look at.
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("PICTRAIL_KEEP_OUTPUTS"));
        for (const char *reader :
             {"djpeg", "pngcheck", "gifsicle", "webpmux", "webpinfo", "tiffinfo", "heif-info",
              "avifdec", "djxl", "exiftool", "pdfinfo"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(reader)).isEmpty(), reader);
        QString error;
        QVERIFY2(readManifest(&error), qPrintable(error));
        m_jobs = qMax(1, QThread::idealThreadCount());
        inParallel(int(m_files.size()), m_jobs, [this](int i) {
            CorpusFile &file = m_files[i];
            if (file.type == QLatin1String("PDF"))
                file.pages = pdfPages(file.path());
            file.hasGps = !locationTags(file.path()).isEmpty();
            // A drawing's edges are each renderer's own; a raster's pixels are the file's.
            file.translucent =
                file.type != QLatin1String("SVG") && hasTranslucentPixels(QImage(file.path()));
        });
        planRuns();
        // Each run has all the cores, four runs at a time: a document converts its pages one
        // after another, and the other runs use the cores meanwhile.
        inParallel(int(m_runs.size()), 4, [this](int r) { convert(m_runs[r], r); });

        struct Job
        {
            int run;
            int file;
        };
        QList<Job> jobs;
        for (int r = 0; r < m_runs.size(); ++r) {
            for (int f : m_runs[r].files)
                jobs.append({r, f});
        }
        QMutex lock;
        inParallel(int(jobs.size()), m_jobs, [&](int j) {
            const Verdict verdict = judge(m_runs[jobs[j].run], m_files[jobs[j].file],
                                          m_dir.filePath(QStringLiteral("scratch-%1").arg(j)));
            QMutexLocker locked(&lock);
            m_verdicts.insert(key(jobs[j].run, m_files[jobs[j].file].name), verdict);
        });

        const QString table =
            QDir::cleanPath(binFolder() + QStringLiteral("../realfiles-table.tsv"));
        writeTable(table);
        qInfo().noquote() << "the full table:" << table;
        if (!m_dir.autoRemove())
            qInfo().noquote() << "the outputs:" << m_dir.path();
    }

    void corpusIntact_data()
    {
        QTest::addColumn<int>("file");
        for (int f = 0; f < m_files.size(); ++f)
            QTest::addRow("%s", qPrintable(m_files[f].name)) << f;
    }

    // The file is the one the manifest names, byte for byte.
    void corpusIntact()
    {
        QFETCH(int, file);
        QFile source(m_files[file].path());
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.errorString()));
        QCOMPARE(
            QString::fromLatin1(
                QCryptographicHash::hash(source.readAll(), QCryptographicHash::Sha256).toHex()),
            m_files[file].sha256);
        if (m_files[file].convertible && m_files[file].type == QLatin1String("PDF"))
            QVERIFY2(m_files[file].pages > 0, "pdfinfo reads no page count");
    }

    void conversion_data() { runRows({QStringLiteral("keep")}); }

    // A file a library here reads converts to one output per page, each of which decodes in its
    // own format; a file none reads fails with a reason. Neither leaves anything else behind.
    void conversion()
    {
        QFETCH(int, run);
        QFETCH(int, file);
        const Run &r = m_runs[run];
        const CorpusFile &f = m_files[file];
        QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
        QVERIFY2(r.reports.contains(f.name), "pictrail-cli reported nothing of the file");
        const QJsonObject report = r.reports[f.name];
        const QString status = report[QLatin1String("status")].toString();
        const QString reason = report[QLatin1String("reason")].toString().simplified();
        const int outputs = int(report[QLatin1String("outputs")].toArray().size());
        const Verdict verdict = m_verdicts.value(key(run, f.name));
        QCOMPARE(report[QLatin1String("type")].toString(), f.type);
        if (f.convertible) {
            QVERIFY2(status == QLatin1String("success"), qPrintable(status + ": " + reason));
            QVERIFY2(outputs == f.pages,
                     qPrintable(QStringLiteral("%1 outputs, %2 pages").arg(outputs).arg(f.pages)));
        } else {
            QVERIFY2(status != QLatin1String("success"), "a file no reader here reads converted");
            QVERIFY2(!reason.isEmpty(), "a failure without a reason");
            QCOMPARE(outputs, 0);
        }
        QVERIFY2(verdict.problems.isEmpty(),
                 qPrintable(verdict.problems.join(QLatin1String("; "))));
        QVERIFY2(verdict.strays.isEmpty(), qPrintable(QStringLiteral("left behind: ") +
                                                      verdict.strays.join(QLatin1String(", "))));
    }

    void enginesAgree_data()
    {
        QTest::addColumn<int>("tools");
        QTest::addColumn<int>("fast");
        QTest::addColumn<int>("file");
        for (int t = 0; t < Targets.size(); ++t) {
            const auto runOf = [this, t](const QString &engine) {
                for (int r = 0; r < m_runs.size(); ++r) {
                    if (m_runs[r].engine == engine && m_runs[r].target == Targets[t] &&
                        m_runs[r].policy == QLatin1String("keep"))
                        return r;
                }
                return -1;
            };
            for (int f = 0; f < m_files.size(); ++f)
                QTest::addRow("%s %s", qPrintable(m_files[f].name), qPrintable(Targets[t]))
                    << runOf(Engines[0]) << runOf(Engines[1]) << f;
        }
    }

    // Both engines come to the same status and the same number of outputs.
    void enginesAgree()
    {
        QFETCH(int, tools);
        QFETCH(int, fast);
        QFETCH(int, file);
        const auto outcome = [this, file](int run) {
            const QJsonObject report = m_runs[run].reports.value(m_files[file].name);
            return QStringLiteral("%1, %2 outputs (%3)")
                .arg(report[QLatin1String("status")].toString())
                .arg(report[QLatin1String("outputs")].toArray().size())
                .arg(report[QLatin1String("reason")].toString().simplified().left(120));
        };
        const QString onTools = outcome(tools).section(QLatin1String(" ("), 0, 0);
        const QString onFast = outcome(fast).section(QLatin1String(" ("), 0, 0);
        QVERIFY2(
            onTools == onFast,
            qPrintable(QStringLiteral("tools: %1; fast: %2").arg(outcome(tools), outcome(fast))));
    }

    void transparencyOnWhite_data()
    {
        QTest::addColumn<int>("run");
        QTest::addColumn<int>("file");
        for (int r = 0; r < m_runs.size(); ++r) {
            if (m_runs[r].target != QLatin1String("JPG") ||
                m_runs[r].policy != QLatin1String("keep"))
                continue;
            for (int f : m_runs[r].files) {
                if (m_files[f].translucent && m_files[f].convertible)
                    QTest::addRow("%s %s", qPrintable(m_files[f].name),
                                  qPrintable(m_runs[r].engine))
                        << r << f;
            }
        }
    }

    // A target without alpha gets the picture flattened onto white, on both engines alike.
    void transparencyOnWhite()
    {
        QFETCH(int, run);
        QFETCH(int, file);
        const QJsonArray outputs =
            m_runs[run].reports.value(m_files[file].name)[QLatin1String("outputs")].toArray();
        QVERIFY2(!outputs.isEmpty(), "no output");
        const QImage output(m_runs[run].folder + QLatin1Char('/') +
                            QFileInfo(outputs[0].toString()).fileName());
        QVERIFY2(!output.isNull(), "Qt cannot read the output");
        const QString problem = flatteningProblem(QImage(m_files[file].path()), output);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void noLocation_data() { runRows(LocationPolicies); }

    // A source with a location converts under no-location and strip to outputs without one, the
    // JPEG a JPEG XL output rebuilds included.
    void noLocation()
    {
        QFETCH(int, run);
        QFETCH(int, file);
        const Run &r = m_runs[run];
        const QJsonObject report = r.reports.value(m_files[file].name);
        QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
        QVERIFY2(report[QLatin1String("status")].toString() == QLatin1String("success"),
                 qPrintable(report[QLatin1String("reason")].toString().simplified()));
        const Verdict verdict = m_verdicts.value(key(run, m_files[file].name));
        QVERIFY2(verdict.problems.isEmpty(),
                 qPrintable(verdict.problems.join(QLatin1String("; "))));
        QVERIFY2(verdict.strays.isEmpty(), qPrintable(verdict.strays.join(QLatin1String(", "))));
    }
};

PICTRAIL_TEST_MAIN_CORE(TestRealFiles)
#include "tst_realfiles.moc"
