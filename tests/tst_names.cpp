/*
 * Two kinds of tests share one class. Some call the template, number, date and preset functions
 * directly with rows of text; the others build small sources in a temporary folder, turn them into
 * list entries and convert them through a real engine. For those, runEngine() is the one way in:
 * it gives back a list of paths, or a failure text, at each source's place in the list, and the
 * tests hold that against fixed names or a dry run. Folders are new for each test row, while
 * presets go through a store that outlives a single call, so their test cleans up after itself.
 */
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestPdf.h"

#include "config/Presets.h"
#include "convert/engine/BatchEngine.h"
#include "convert/engine/DryRun.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/TakenDate.h"
#include "convert/system/Runner.h"
#include "list/Detect.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

// Output names from the name template, through the real engine on small files: what each token
// gives, the templates refused, the claim order and " (n)" counters kept, the dry run naming
// exactly what the run then writes, and presets read back as they were saved.

namespace {

// In milliseconds, as QSignalSpy::wait() takes it: two minutes for a whole run, not for one file.
constexpr int RunTimeout = 120000;

// applicationDirPath() needs the application object, so this is a function called from running
// tests and not a constant set up before main().
QString magick()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick");
}

// Success takes two signs: the captured result is empty, and the file is there with some bytes in
// it. ImageMagick picks the format from the extension of Path, so the same call makes PNG and JPEG
// sources.
bool makePicture(const QString &Path, const QString &Size)
{
    return RunAndCapture(magick(),
                         {QStringLiteral("-size"), Size, QStringLiteral("gradient:red-blue"), Path})
               .isEmpty() &&
           QFileInfo(Path).size() > 0;
}

// The type is detected and not given by the caller, so each test makes the file before it asks for
// the entry.
TFileInfo listed(const QString &Path)
{
    return {Path, QFileInfo(Path).fileName(), DetectImageType(Path)};
}

// Every file's outputs, in list order, after a run of the engine at Options.
QList<QStringList> runEngine(const QList<TFileInfo> &Files, const ConversionSettings &Options,
                             int Jobs = 4)
{
    // The settings are declared before the engine that is built on them, so they are destroyed
    // after it.
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) { s = Options; });
    BatchEngine engine(settings);
    engine.setJobs(Jobs);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    // One slot for each file, made up front, lets a job that ends early store its result by index
    // without moving the others.
    QList<QStringList> outputs(Files.size());
    // Index is the place in Files, which keeps list order whatever order the jobs end in. A job
    // that is not Done leaves a single "failed: ..." entry in place of its paths, so a failed name
    // comparison shows the reason, and emptyNameFailsTheFile() can look for it.
    QObject::connect(&engine, &BatchEngine::jobFinished, [&](int Index, const BatchResult &R) {
        outputs[Index] = R.status == BatchResult::Done
                             ? R.outputs
                             : QStringList{QStringLiteral("failed: ") + R.reason};
    });
    // wait() runs an event loop until the signal comes or the time is up. A run that does not
    // start or end gives an empty list, which is why the callers compare the size before they
    // index into the result.
    if (!engine.start(Files) || !finished.wait(RunTimeout))
        return {};
    return outputs;
}

QStringList fileNames(const QStringList &Paths)
{
    QStringList names;
    for (const QString &path : Paths)
        names << QFileInfo(path).fileName();
    return names;
}

} // namespace

// Qt Test finds the tests as private slots and runs a slot once for each row of the slot with the
// same name and "_data". A failed QVERIFY or QCOMPARE returns from the slot it stands in, so later
// lines may count on earlier checks.
class TestNames : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots; if it fails, Qt Test runs none of them. A missing or
    // non-executable magick therefore shows up here and not as a failure in each test that makes a
    // picture.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
        QVERIFY(QFileInfo(magick()).isExecutable());
    }

    void expandsTokens_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << "{name}"
                                 << "IMG_0042";
        QTest::newRow("width suffix") << "{name}-{width}w"
                                      << "IMG_0042-1600w";
        // {format} and {ext} are separate fields, "WEBP" and "webp" here, and the literal
        // characters between tokens come through as they are.
        QTest::newRow("every token") << "{n}_{date}_{parent}_{name}_{width}x{height}.{format}.{ext}"
                                     << "007_2019-07-14_Holiday_IMG_0042_1600x1200.WEBP.webp";
        QTest::newRow("literal only") << "cover"
                                      << "cover";
        QTest::newRow("token twice") << "{name}{name}"
                                     << "IMG_0042IMG_0042";
        // Only an opening brace starts a token. A closing one by itself is plain text, while
        // "{name" without its end is refused in refusesTemplates().
        QTest::newRow("closing brace alone") << "a}b"
                                             << "a}b";
        QTest::newRow("spaces and dots kept") << "{name} (web).v2"
                                              << "IMG_0042 (web).v2";
    }
    void expandsTokens()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        NameFields fields;
        fields.name = QStringLiteral("IMG_0042");
        fields.ext = QStringLiteral("webp");
        fields.format = QStringLiteral("WEBP");
        fields.parent = QStringLiteral("Holiday");
        fields.date = QStringLiteral("2019-07-14");
        fields.size = QSize(1600, 1200);
        // The index counts from zero and {n} from one: index 6 gives 7, padded to the three digits
        // of the count 120, so "007".
        fields.index = 6;
        fields.count = 120;
        // An empty reason means the template is accepted. Checking it beside the expansion keeps
        // the two functions in step: what expands here must also pass the check.
        QCOMPARE(NameTemplateProblem(pattern), QString());
        QCOMPARE(ExpandNameTemplate(pattern, fields), expected);
    }

    void refusesTemplates_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("problem"); // a part of the reason
        QTest::newRow("a folder") << "web/{name}"
                                  << "names a folder";
        QTest::newRow("a folder from the start") << "/{name}"
                                                 << "names a folder";
        QTest::newRow("unknown token") << "{name}-{size}"
                                       << "unknown token {size}";
        // Token names are matched with their letter case, and the reason quotes the token as it
        // was typed.
        QTest::newRow("token in another case") << "{Name}"
                                               << "unknown token {Name}";
        QTest::newRow("unclosed brace") << "{name"
                                        << "unclosed {";
        QTest::newRow("empty") << ""
                               << "empty name";
        QTest::newRow("spaces only") << "   "
                                     << "empty name";
        // Refused without looking at a file: the parent can be empty, and nothing else in this
        // template would then give a name.
        QTest::newRow("only a token that may be empty") << "{parent}"
                                                        << "empty name";
    }
    void refusesTemplates()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, problem);
        // An accepted template gives an empty reason, which contains none of the expected parts,
        // so a template let through by mistake fails here as well.
        const QString reason = NameTemplateProblem(pattern);
        QVERIFY2(reason.contains(problem), qPrintable(reason));
    }

    // The width is the number of digits in the count, not in the number itself: 0 of 5 gives "1",
    // 0 of 10 gives "01", 0 of 1000 gives "0001". The last number fills the width exactly, as 119
    // of 120 gives "120".
    void listNumbers_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one of five") << 0 << 5 << "1";
        QTest::newRow("first of 120") << 0 << 120 << "001";
        QTest::newRow("last of 120") << 119 << 120 << "120";
        QTest::newRow("tenth of ten") << 9 << 10 << "10";
        QTest::newRow("first of ten") << 0 << 10 << "01";
        QTest::newRow("first of 1000") << 0 << 1000 << "0001";
    }
    void listNumbers()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(ListNumber(index, count), expected);
    }

    // Only the EXIF form with colons and a real calendar day gives a result. Month 13, all zeros
    // and the ISO form with dashes each give an empty string, which stands for no date.
    void exifDays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("EXIF form") << "2019:07:14 10:00:00"
                                   << "2019-07-14";
        QTest::newRow("clock never set") << "0000:00:00 00:00:00"
                                         << "";
        QTest::newRow("no such month") << "2019:13:01 10:00:00"
                                       << "";
        QTest::newRow("ISO form") << "2019-07-14T10:00:00"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void exifDays()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExifDateAsDay(text), expected);
    }

    // Five photos at a fixed width: each name carries the width and height the output has, read
    // back by another reader, on both engines.
    void sizeInTheName_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void sizeInTheName()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        QList<TFileInfo> files;
        // At width 20 some heights come out whole, 64x48 giving 20x15 and 30x90 giving 20x60, and
        // some do not: 48x64 comes to 26.67 and 97x31 to 6.39. The uneven ones show whether the
        // name and the written picture are rounded alike.
        const QStringList sizes = {"64x48", "48x64", "50x50", "97x31", "30x90"};
        for (int i = 0; i < sizes.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i + 1));
            QVERIFY(makePicture(path, sizes.at(i)));
            files << listed(path);
        }
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("JPG");
        options.ResizeMode = ResizeModes::Width;
        options.ResizeValue = 20;
        options.Engine = engine;
        options.SavePath = dir.filePath(QStringLiteral("out/"));
        options.NameTemplate = QStringLiteral("{name}-{width}x{height}");
        QVERIFY(QDir().mkpath(options.SavePath));
        const QList<QStringList> outputs = runEngine(files, options);
        QCOMPARE(outputs.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(outputs.at(i).size(), 1);
            const QString name = QFileInfo(outputs.at(i).first()).completeBaseName();
            // Pins the source number and the fixed width; the height is left to the next check, so
            // no way of rounding is written down here.
            QVERIFY2(name.startsWith(QStringLiteral("p%1-20x").arg(i + 1)), qPrintable(name));
            // Everything after the first dash is the size, "20x15" from "p1-20x15", and it must
            // equal what the reader finds in the file. This relies on source names without a dash.
            QCOMPARE(name.section(QLatin1Char('-'), 1), exifSize(outputs.at(i).first()));
        }
    }

    // {n} numbers a list of 120 from 001 to 120 in list order, whatever order the jobs end in.
    void numbersAcrossTheList()
    {
        QTemporaryDir dir;
        QVERIFY(makePicture(dir.filePath(QStringLiteral("seed.png")), QStringLiteral("4x3")));
        // The picture is made once and its bytes are written 120 times, so the test needs one run
        // of magick and not 120.
        const QByteArray seed = readFile(dir.filePath(QStringLiteral("seed.png")));
        QList<TFileInfo> files;
        // Names whose order is not the numbers' order.
        for (int i = 0; i < 120; ++i) {
            // 37 and 120 share no factor, so each number from 0 to 119 comes up exactly once and
            // no file is written over. The list starts z0, z37, z74, z111, z28, which is neither
            // the order of the numbers nor of the names.
            const QString path = dir.filePath(QStringLiteral("z%1.png").arg((i * 37) % 120));
            QVERIFY(writeFile(path, seed));
            files << listed(path);
        }
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("GIF");
        options.SavePath = dir.filePath(QStringLiteral("out/"));
        options.NameTemplate = QStringLiteral("shot-{n}");
        QVERIFY(QDir().mkpath(options.SavePath));
        // Eight jobs at once, so that files can end out of list order.
        const QList<QStringList> outputs = runEngine(files, options, 8);
        QCOMPARE(outputs.size(), 120);
        for (int i = 0; i < 120; ++i)
            QCOMPARE(
                fileNames(outputs.at(i)),
                QStringList{QStringLiteral("shot-%1.gif").arg(i + 1, 3, 10, QLatin1Char('0'))});
        // As many entries as files: no output replaced another, and nothing else was left in the
        // folder.
        QCOMPARE(entries(options.SavePath).size(), 120);
    }

    // Two files the template names alike, beside a name already taken: the first in the list
    // gets the first free counter, the taken file is left as it was, on both engines.
    void takenNamesGetCountersInListOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void takenNamesGetCountersInListOrder()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString album = dir.filePath(QStringLiteral("Album/"));
        QVERIFY(QDir().mkpath(album));
        QList<TFileInfo> files;
        // The list order is x, y, w, not the alphabet's, so counters given out by sorted name
        // would put w.png first and fail below.
        for (const char *name : {"x.png", "y.png", "w.png"}) {
            QVERIFY(makePicture(album + QLatin1String(name), QStringLiteral("40x30")));
            files << listed(album + QLatin1String(name));
        }
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        // Takes the plain name before the run starts, so the first free name is "Album-web
        // (1).png". The content is not a picture, which makes any overwriting plain when it is
        // read back.
        QVERIFY(writeFile(out + QStringLiteral("Album-web.png"), "taken"));
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("PNG");
        options.Engine = engine;
        options.SavePath = out;
        // {parent} is the only token and all three sources lie in Album, so they all ask for the
        // name "Album-web".
        options.NameTemplate = QStringLiteral("{parent}-web");
        const QList<QStringList> outputs = runEngine(files, options, 3);
        QCOMPARE(outputs.size(), 3);
        QCOMPARE(fileNames(outputs.at(0)), QStringList{QStringLiteral("Album-web (1).png")});
        QCOMPARE(fileNames(outputs.at(1)), QStringList{QStringLiteral("Album-web (2).png")});
        QCOMPARE(fileNames(outputs.at(2)), QStringList{QStringLiteral("Album-web (3).png")});
        QCOMPARE(readFile(out + QStringLiteral("Album-web.png")), QByteArray("taken"));
        // The names alone would not show two jobs writing to one file; each output must also read
        // as a whole picture.
        for (const QStringList &written : outputs)
            QCOMPARE(exifSize(written.first()), QStringLiteral("40x30"));
    }

    // {date}: the EXIF date taken, written by exiftool; without one, the file's own date.
    void dateTaken()
    {
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("shot.jpg"));
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(makePicture(shot, QStringLiteral("16x12")));
        QVERIFY(makePicture(plain, QStringLiteral("16x12")));
        // execute() returns the exit code, or a negative number if exiftool cannot be started, so
        // 0 also proves that the tool is there. Without -overwrite_original it would leave a
        // backup copy beside the picture.
        QCOMPARE(QProcess::execute(QStringLiteral("exiftool"),
                                   {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                    QStringLiteral("-DateTimeOriginal=2019:07:14 10:00:00"), shot}),
                 0);
        // setFileTime() works only on an open file. Noon local time is still 3 February in UTC for
        // offsets under twelve hours, so the expected day does not hang on the time zone.
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(12, 0)),
                                 QFileDevice::FileModificationTime));
        file.close();
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("WEBP");
        options.SavePath = dir.filePath(QStringLiteral("out/"));
        options.NameTemplate = QStringLiteral("{date}-{name}");
        QVERIFY(QDir().mkpath(options.SavePath));
        const QList<QStringList> outputs = runEngine({listed(shot), listed(plain)}, options);
        QCOMPARE(outputs.size(), 2);
        QCOMPARE(fileNames(outputs.at(0)), QStringList{QStringLiteral("2019-07-14-shot.webp")});
        QCOMPARE(fileNames(outputs.at(1)), QStringList{QStringLiteral("2001-02-03-plain.webp")});
    }

    // A document's pages take their number after the template, on both engines.
    void pagesAfterTheTemplate_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void pagesAfterTheTemplate()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        // The references count on objects being numbered from 1 in list order: catalog 1, page
        // tree 2, pages 3 and 4. Both pages use the same text, as only their number has to differ.
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] >>";
        QVERIFY(writeFile(
            pdf, pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page})));
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("PNG");
        options.Engine = engine;
        options.SavePath = dir.filePath(QStringLiteral("out/"));
        options.NameTemplate = QStringLiteral("{name}-{format}");
        QVERIFY(QDir().mkpath(options.SavePath));
        // The dry run has to come before the real one. Afterwards the outputs would exist, and a
        // dry run treats existing files as taken names.
        const QList<QStringList> planned = [&] {
            QList<QStringList> names;
            for (const DryRunFile &file : DryRunOutputs(options, {listed(pdf)}))
                names << file.outputs;
            return names;
        }();
        const QList<QStringList> outputs = runEngine({listed(pdf)}, options);
        QCOMPARE(outputs.size(), 1);
        // The page number has three digits even for two pages, unlike {n}, whose width follows the
        // list. The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(fileNames(outputs.first()), (QStringList{QStringLiteral("report-PNG-001.png"),
                                                          QStringLiteral("report-PNG-002.png")}));
        QCOMPARE(planned, outputs);
    }

    // Each page of a document is named with its own size, on both engines.
    void pagesNamedBySize_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void pagesNamedBySize()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("sizes.pdf"));
        // Boxes are in points, 72 to the inch, and the expected sizes are at 96 pixels to the
        // inch: 72x36 gives 96x48 and 36x18 gives 48x24. The third page's crop box spans 36 to 108
        // by 36 to 72, again 72x36, so it gives 96x48 and not the 192x192 of its media box. The
        // fourth is 96x48 turned to 48x96.
        QVERIFY(writeFile(
            pdf, pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 18] >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] "
                                 "/CropBox [36 36 108 72] >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] "
                                 "/Rotate 90 >>"})));
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("PNG");
        options.Engine = engine;
        options.SavePath = dir.filePath(QStringLiteral("out/"));
        options.NameTemplate = QStringLiteral("{name}-{width}x{height}");
        QVERIFY(QDir().mkpath(options.SavePath));
        // What a viewer shows: the crop box, and a page turned a quarter on its side.
        const QStringList expected{
            QStringLiteral("sizes-96x48-001.png"), QStringLiteral("sizes-48x24-002.png"),
            QStringLiteral("sizes-96x48-003.png"), QStringLiteral("sizes-48x96-004.png")};
        const QList<DryRunFile> planned = DryRunOutputs(options, {listed(pdf)});
        QCOMPARE(planned.size(), 1);
        // Plan and run are both held against the fixed list, so the two cannot agree on the same
        // wrong size.
        QCOMPARE(fileNames(planned.first().outputs), expected);
        const QList<QStringList> outputs = runEngine({listed(pdf)}, options);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(fileNames(outputs.first()), expected);
    }

    // The dry run names what the run that follows writes, a taken name and two sources of one
    // stem included, and writes nothing: no output, no folder.
    void dryRunNamesTheRun()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in/"));
        QVERIFY(QDir().mkpath(in));
        QList<TFileInfo> files;
        for (const char *name : {"a.png", "a.jpg", "b.png", "c.png"}) {
            QVERIFY(makePicture(in + QLatin1String(name), QStringLiteral("40x30")));
            files << listed(in + QLatin1String(name));
        }
        // The name b.png asks for at width 20. No save path is set, so outputs go beside the
        // sources and this file is in the way.
        QVERIFY(writeFile(in + QStringLiteral("b-w20.webp"), "taken"));
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("WEBP");
        options.ResizeMode = ResizeModes::Width;
        options.ResizeValue = 20;
        options.NameTemplate = QStringLiteral("{name}-w{width}");
        // Taken after the sources and the blocking file are in place, so any difference after the
        // dry run comes from the dry run.
        const QStringList before = entries(in);

        const QList<DryRunFile> planned = DryRunOutputs(options, files);
        QCOMPARE(entries(in), before);
        QCOMPARE(planned.size(), files.size());

        const QList<QStringList> outputs = runEngine(files, options);
        QCOMPARE(outputs.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(planned.at(i).reason, QString());
            // Whole paths are compared, so the folder has to agree as well as the name.
            QCOMPARE(planned.at(i).outputs, outputs.at(i));
        }
        // a.png comes first and gets "a-w20.webp"; a.jpg has the same stem and gets the counter.
        QCOMPARE(fileNames(outputs.at(1)), QStringList{QStringLiteral("a-w20 (1).webp")});
        QCOMPARE(fileNames(outputs.at(2)), QStringList{QStringLiteral("b-w20 (1).webp")});

        // Into a folder that does not exist yet: named, not made.
        options.SavePath = dir.filePath(QStringLiteral("new/out/"));
        // The source folder holds "a-w20.webp" by now, yet the plain name is expected: names are
        // checked for being taken in the folder the output goes to.
        const QList<DryRunFile> elsewhere = DryRunOutputs(options, files);
        QCOMPARE(elsewhere.first().outputs,
                 QStringList{dir.filePath(QStringLiteral("new/out/a-w20.webp"))});
        // Looks for the topmost new folder, so a path made only in part would be noticed too.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
    }

    // A file whose template gives no name fails with the reason; the others convert.
    void emptyNameFailsTheFile()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("pic.png"));
        QVERIFY(makePicture(root, QStringLiteral("8x8")));
        ConversionSettings options;
        options.SaveFormat = QStringLiteral("GIF");
        // ".png" has no stem, and "{parent}" of a folder named " " is blank: no name at all.
        const QString blank = dir.filePath(QStringLiteral(" /"));
        QVERIFY(QDir().mkpath(blank));
        QVERIFY(QFile::copy(root, blank + QStringLiteral(".png")));
        options.NameTemplate = QStringLiteral("{name}{parent}");
        const QList<QStringList> outputs =
            runEngine({listed(blank + QStringLiteral(".png")), listed(root)}, options);
        QCOMPARE(outputs.size(), 2);
        // value(0) gives an empty string if there is no entry, where at(0) would stop the program.
        // The text looked for is the one runEngine() stores for a failed job.
        QVERIFY2(outputs.at(0).value(0).contains(QStringLiteral("empty name")),
                 qPrintable(outputs.at(0).join(QLatin1Char(' '))));
        // The parent of pic.png is the temporary folder, whose name differs from run to run, so
        // the expected name is put together from it: "pic" followed by the folder's name.
        QCOMPARE(fileNames(outputs.at(1)),
                 QStringList{QStringLiteral("pic%1.gif").arg(QFileInfo(dir.path()).fileName())});
    }

    void presetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "web" << true;
        QTest::newRow("spaces inside") << "web 1600" << true;
        QTest::newRow("not latin") << "웹용" << true;
        // The names of formats are refused as preset names in any letter case, as the next row
        // shows with "jpg".
        QTest::newRow("a format") << "WEBP" << false;
        QTest::newRow("a format in lower case") << "jpg" << false;
        QTest::newRow("a folder") << "a/b" << false;
        QTest::newRow("a backslash") << "a\\b" << false;
        QTest::newRow("empty") << "" << false;
        // A space is refused at the edge of a name but allowed inside it, as in "web 1600".
        QTest::newRow("space around") << " web" << false;
        QTest::newRow("control character") << "we\nb" << false;
    }
    void presetNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(PresetNameProblem(name).isEmpty(), usable);
    }

    // Every option a preset holds reads back as it was saved; one name in any letter case.
    void presetsReadBackWhole()
    {
        Preset saved;
        // A reference into saved, so the lines below fill the preset itself. An option added to
        // the settings needs a line here and a comparison further down, or its loss goes
        // unnoticed.
        ConversionSettings &s = saved.Settings;
        s.SaveFormat = QStringLiteral("WEBP");
        s.Quality = 82;
        s.ResizeMode = ResizeModes::Box;
        s.ResizeBoxWidth = 1600;
        s.ResizeBoxHeight = 900;
        s.NoEnlarge = true;
        s.SavePath = QStringLiteral("/tmp/web out/");
        s.KeepTree = true;
        s.Engine = EngineFast;
        s.Metadata = QStringLiteral("no-location");
        s.KeepDates = true;
        s.Strict = true;
        s.MaxBytes = 300 * 1024;
        s.RawSource = QStringLiteral("preview");
        s.Background = QStringLiteral("#102030");
        s.Flatten = true;
        s.Rotate = 90;
        s.Mirror = MirrorMode::Vertical;
        s.Dpi = 300;
        s.SkipLarger = true;
        s.NameTemplate = QStringLiteral("{name}-{width}w");
        saved.Jobs = 3;
        QString error;
        QVERIFY2(SavePreset(QStringLiteral("Web"), saved, &error), qPrintable(error));
        QVERIFY(SavePreset(QStringLiteral("thumbs"), Preset(), &error));
        // Names are sorted without regard to case: by character code "Web" would come before
        // "thumbs". The exact list also needs a store with no presets in it when the test starts.
        QCOMPARE(PresetNames(), (QStringList{QStringLiteral("thumbs"), QStringLiteral("Web")}));

        Preset read;
        // Saved as "Web" and read as "web": lookup ignores case, while the list keeps the spelling
        // that was saved.
        QVERIFY(ReadPreset(QStringLiteral("web"), &read));
        const ConversionSettings &r = read.Settings;
        QCOMPARE(r.SaveFormat, s.SaveFormat);
        QCOMPARE(r.Quality, s.Quality);
        QCOMPARE(r.ResizeMode, s.ResizeMode);
        QCOMPARE(r.ResizeBoxWidth, s.ResizeBoxWidth);
        QCOMPARE(r.ResizeBoxHeight, s.ResizeBoxHeight);
        QCOMPARE(r.NoEnlarge, s.NoEnlarge);
        QCOMPARE(r.SavePath, s.SavePath);
        QCOMPARE(r.KeepTree, s.KeepTree);
        QCOMPARE(r.Engine, s.Engine);
        QCOMPARE(r.Metadata, s.Metadata);
        QCOMPARE(r.KeepDates, s.KeepDates);
        QCOMPARE(r.Strict, s.Strict);
        QCOMPARE(r.MaxBytes, s.MaxBytes);
        QCOMPARE(r.RawSource, s.RawSource);
        QCOMPARE(r.Background, s.Background);
        QCOMPARE(r.Flatten, s.Flatten);
        QCOMPARE(r.Rotate, s.Rotate);
        QCOMPARE(r.Mirror, s.Mirror);
        QCOMPARE(r.Dpi, s.Dpi);
        QCOMPARE(r.SkipLarger, s.SkipLarger);
        QCOMPARE(r.NameTemplate, s.NameTemplate);
        QCOMPARE(read.Jobs, saved.Jobs);

        // Saved again in another case, renamed, deleted: still one preset of that name.
        QVERIFY(SavePreset(QStringLiteral("WEB"), saved, &error));
        // Saving under "WEB" replaced "Web" and took over the new spelling; a second entry would
        // make three names here.
        QCOMPARE(PresetNames(), (QStringList{QStringLiteral("thumbs"), QStringLiteral("WEB")}));
        // Refused because "thumbs" exists, although the case differs. The rename after it shows
        // that the refused one left the preset in place.
        QVERIFY(!RenamePreset(QStringLiteral("web"), QStringLiteral("Thumbs"), &error));
        QVERIFY(RenamePreset(QStringLiteral("web"), QStringLiteral("site"), &error));
        QCOMPARE(PresetNames(), (QStringList{QStringLiteral("site"), QStringLiteral("thumbs")}));
        QVERIFY(DeletePreset(QStringLiteral("SITE")));
        QVERIFY(DeletePreset(QStringLiteral("thumbs")));
        // Both presets are deleted under their current names, which leaves the store empty as the
        // test found it.
        QVERIFY(PresetNames().isEmpty());
        QVERIFY(!ReadPreset(QStringLiteral("site"), &read));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included below it;
// without that the program does not link.
PICTRAIL_TEST_MAIN_CORE(TestNames)
#include "tst_names.moc"
