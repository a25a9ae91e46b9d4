/*
 * Checks that the preview of a conversion agrees with what a batch run at the same options writes.
 * The helpers at the top make a repeatable picture, ask a second program for a file's pixel size,
 * wait for the answer to one preview request and run the batch engine once. Some tests compare the
 * results of those last two directly, others drive the preview through the main window or a bare
 * pane, and the size arithmetic is tested alone. One shared source picture is written before the
 * tests run, and stored settings are emptied before each of them.
 */
#include "TestEnv.h"

#include "app/MainWindow.h"
#include "app/PreviewJob.h"
#include "app/PreviewPane.h"
#include "app/SpinEdit.h"
#include "convert/engine/BatchEngine.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>

#include <optional>

namespace {

// In milliseconds. This is an upper limit and not a delay: the waits that use it return as soon as
// their condition holds.
constexpr int Timeout = 60000;

// A picture with the detail of a photo, so that quality changes its size: smooth gradients under
// fine noise and a few hard edges.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so a size comparison cannot pass one time
    // and fail the next because of the picture. The sequence wraps at 32 bits, which is well
    // defined for unsigned arithmetic.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits are 0 to 31, so the noise runs from -16 to 15. At the right edge
            // of a 320 pixel row the gradient is 319 * 255 / 320 = 254; noise of 15 makes that
            // 269, which the clamp brings back to 255.
            const int noise = int(seed >> 27) - 16;
            line[x] = qRgb(std::clamp(x * 255 / width + noise, 0, 255),
                           std::clamp(y * 255 / height + noise, 0, 255),
                           std::clamp(128 + noise * 2, 0, 255));
        }
    }
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    return image;
}

// The size a reader other than the converter's writer sees: ImageMagick's identify.
QSize identifiedSize(const QString &path)
{
    QProcess identify;
    // The [0] suffix picks the first image, so a file that holds several still prints a single
    // line such as "320 240", which splits into exactly two parts.
    identify.start(QStringLiteral("identify"),
                   {QStringLiteral("-format"), QStringLiteral("%w %h\n"), path + "[0]"});
    // A program that cannot start, runs past 30 seconds or exits with an error gives an invalid
    // QSize. That equals no expected size, so the comparison in the calling test fails.
    if (!identify.waitForFinished(30000) || identify.exitCode() != 0)
        return {};
    const QStringList parts = QString::fromUtf8(identify.readAllStandardOutput()).split(' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].trimmed().toInt()) : QSize();
}

// Callers write job.request() as an argument, so the request is made before the connection below
// exists. This relies on ready arriving later, through the event loop, and not from inside
// request(). The optional is empty if no matching answer comes within Timeout.
std::optional<PreviewOutcome> waitForPreview(PreviewJob &job, int request)
{
    std::optional<PreviewOutcome> answer;
    // The context object ends the connection when this function returns. The lambda holds a
    // reference to the local answer, and the job lives on in the caller, so a later ready would
    // otherwise write to a variable that is gone.
    QObject guard;
    QObject::connect(&job, &PreviewJob::ready, &guard, [&](const PreviewOutcome &outcome) {
        // One job may serve several requests in turn, so an answer with another number is passed
        // over.
        if (outcome.request == request)
            answer = outcome;
    });
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, Timeout);
    return answer;
}

// What a batch run of File at Settings writes into Folder: its one output.
QString convertForReal(const TFileInfo &File, ConversionSettings Settings, const QString &Folder)
{
    // Settings is a copy, so the caller's save path stays as it was and the same settings can go
    // into another preview.
    Settings.SavePath = Folder + QLatin1Char('/');
    SharedConversionSettings shared;
    shared.update([&](ConversionSettings &s) { s = Settings; });
    BatchEngine engine(shared);
    QString output;
    QObject::connect(&engine, &BatchEngine::jobFinished, [&](int, const BatchResult &result) {
        // A job that does not end as Done leaves the path empty, which the caller can test for.
        if (result.status == BatchResult::Done && !result.outputs.isEmpty())
            output = result.outputs.first();
    });
    // Connected before start(), so the spy is listening when the run begins; wait() then runs the
    // event loop until the signal or the timeout.
    QSignalSpy finished(&engine, &BatchEngine::finished);
    engine.start({File});
    finished.wait(Timeout);
    return output;
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void afterSideIsTheRealOutput_data();
    void afterSideIsTheRealOutput();
    void largePictureIsPreviewedOnACrop();
    void paneFollowsTheOptions();
    void nothingLandsInTheOutputFolder();
    void splitAndActualSize();
    void resizedPixels_data();
    void resizedPixels();

private:
    // Deleted with its contents when the test object goes, so pictures the tests add here need no
    // cleanup.
    QTemporaryDir m_dir;
    QString m_photo;
};

// Qt Test calls this once before the tests and runs none of them if a check here fails, so they
// can rely on the picture being there.
void TestPreview::initTestCase()
{
    InitTranslation();
    SetCurrentLanguage(QStringLiteral("en"));
    QVERIFY(m_dir.isValid());
    m_photo = m_dir.filePath(QStringLiteral("photo one.png"));
    QVERIFY(photo(320, 240).save(m_photo, "PNG"));
}

// Called before each test and each data row, so options stored by an earlier one cannot change the
// next.
void TestPreview::init()
{
    QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail")).clear();
}

// Mode 0 keeps the size, 1 sets the width and 2 the height, with the other side following in
// proportion: width 160 gives 240 * 160 / 320 = 120, and height 60 gives 320 * 60 / 240 = 80.
void TestPreview::afterSideIsTheRealOutput_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("resizeMode");
    QTest::addColumn<int>("resizeValue");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("JPG 40") << "JPG" << 40 << 0 << 0 << QSize(320, 240);
    QTest::newRow("JPG 90") << "JPG" << 90 << 0 << 0 << QSize(320, 240);
    QTest::newRow("JPG width 160") << "JPG" << 75 << 1 << 160 << QSize(160, 120);
    QTest::newRow("WEBP 60") << "WEBP" << 60 << 0 << 0 << QSize(320, 240);
    QTest::newRow("PNG height 60") << "PNG" << 75 << 2 << 60 << QSize(80, 60);
    QTest::newRow("AVIF 50") << "AVIF" << 50 << 0 << 0 << QSize(320, 240);
}

// The "after" side is what a run at the same options writes: the same size to the byte, the
// same pixel size, and the picture decoded from it.
void TestPreview::afterSideIsTheRealOutput()
{
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(int, resizeMode);
    QFETCH(int, resizeValue);
    QFETCH(QSize, pixels);
    ConversionSettings settings;
    settings.SaveFormat = format;
    settings.Quality = quality;
    settings.ResizeMode = resizeMode;
    settings.ResizeValue = resizeValue;
    const TFileInfo source{m_photo, QStringLiteral("photo one.png"), QStringLiteral("PNG"), {}};

    PreviewJob job;
    QVERIFY(!job.folder().isEmpty());
    const std::optional<PreviewOutcome> outcome =
        waitForPreview(job, job.request(source, settings));
    QVERIFY(outcome);
    QVERIFY2(outcome->ok, qPrintable(outcome->reason));
    // The picture was converted whole, so the byte count is a measured one and can be held to
    // exact equality below.
    QVERIFY(!outcome->estimated);
    QVERIFY(outcome->outputPath.startsWith(job.folder() + QLatin1Char('/')));

    QTemporaryDir real;
    const QString output = convertForReal(source, settings, real.path());
    QVERIFY(!output.isEmpty());
    // Equality to the byte also needs an encoder that writes the same bytes twice for the same
    // input; a time stamp in the output would break it.
    QCOMPARE(outcome->outputBytes, QFileInfo(output).size());
    QCOMPARE(QFileInfo(outcome->outputPath).size(), QFileInfo(output).size());
    QCOMPARE(identifiedSize(outcome->outputPath), pixels);
    QCOMPARE(identifiedSize(output), pixels);
    QCOMPARE(outcome->pixels, pixels);
    QCOMPARE(outcome->after.size(), pixels);
    // The source is shown at the output's scale, beside it.
    QCOMPARE(outcome->before.size(), pixels);
}

// A picture past the budget is cut to the middle at the output's scale: the crop converted, its
// size scaled to the whole picture's, the whole picture's pixel size said.
void TestPreview::largePictureIsPreviewedOnACrop()
{
    const QString large = m_dir.filePath(QStringLiteral("large.jpg"));
    QVERIFY(photo(2400, 1600).save(large, "JPG", 95));
    const TFileInfo source{large, QStringLiteral("large.jpg"), QStringLiteral("JPG"), {}};
    ConversionSettings settings;
    settings.SaveFormat = QStringLiteral("JPG");
    settings.Quality = 80;

    PreviewJob job;
    std::optional<PreviewOutcome> outcome = waitForPreview(job, job.request(source, settings));
    QVERIFY(outcome && outcome->ok);
    QVERIFY(outcome->estimated);
    QCOMPARE(outcome->pixels, QSize(2400, 1600));
    QCOMPARE(outcome->after.size(), QSize(PreviewJob::CropSide, PreviewJob::CropSide));
    QCOMPARE(outcome->before.size(), outcome->after.size());
    QTemporaryDir real;
    const QString output = convertForReal(source, settings, real.path());
    // The middle may compress better or worse than the rest, so the estimate only has to be within
    // a factor of two: for a real output of 1,000,000 bytes, between 500,000 and 2,000,000.
    const double ratio = double(outcome->outputBytes) / QFileInfo(output).size();
    QVERIFY2(ratio > 0.5 && ratio < 2.0, qPrintable(QString::number(ratio)));

    // A photo stored on its side is previewed upright, as it is converted.
    const QString turned = m_dir.filePath(QStringLiteral("turned.jpg"));
    QVERIFY(QFile::copy(large, turned));
    // Only the tag changes; the stored pixels stay 2400 by 1600. Orientation 6 asks for a quarter
    // turn, hence 1600 by 2400 below. The -n option makes the tool take 6 as a raw number.
    QCOMPARE(QProcess::execute(QStringLiteral("exiftool"),
                               {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                QStringLiteral("-n"), QStringLiteral("-Orientation=6"), turned}),
             0);
    const TFileInfo side{turned, QStringLiteral("turned.jpg"), QStringLiteral("JPG"), {}};
    outcome = waitForPreview(job, job.request(side, settings));
    QVERIFY(outcome && outcome->ok);
    QCOMPARE(outcome->pixels, QSize(1600, 2400));
    QCOMPARE(identifiedSize(convertForReal(side, settings, real.path())), QSize(1600, 2400));
    QCOMPARE(outcome->before.size(), QSize(PreviewJob::CropSide, PreviewJob::CropSide));

    // Made smaller by the size option, the same picture fits the budget: converted whole.
    settings.ResizeMode = 1;
    // The height follows as 1600 * 1200 / 2400 = 800.
    settings.ResizeValue = 1200;
    outcome = waitForPreview(job, job.request(source, settings));
    QVERIFY(outcome && outcome->ok);
    QVERIFY(!outcome->estimated);
    QCOMPARE(outcome->pixels, QSize(1200, 800));
    QCOMPARE(outcome->outputBytes, QFileInfo(convertForReal(source, settings, real.path())).size());
}

// Shown beside the cards, the pane converts the selected row and converts it again after a
// change of format, quality or size, once the changes pause.
void TestPreview::paneFollowsTheOptions()
{
    TFrmPictrail window;
    window.FormCreate({QStringLiteral("pictrail")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.AddFile({m_photo});
    window.ListFile->setCurrentIndex(window.ListFile->model()->index(0, 0));
    // Set before the pane opens, so its first answer is the quality 40 size that the later one is
    // measured against.
    window.BtnJPG->setChecked(true);
    window.EditQuality->setValue(40);

    const int narrow = window.width();
    window.BtnPreview->click();
    QVERIFY(window.PnlPreview->isVisible());
    QVERIFY(window.width() > narrow);
    TPreviewPane *pane = window.PnlPreview;
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isPending() && pane->outcome().ok, Timeout);
    const qint64 at40 = pane->outcome().outputBytes;
    QVERIFY(pane->LblPreviewInfo->text().contains(QStringLiteral("320×240")));

    // Typing 9, then 90: one preview for the pause after them.
    QSignalSpy answers(pane->job(), &PreviewJob::ready);
    // No event loop runs between the two calls, so both fall within the same pause.
    window.EditQuality->setValue(9);
    window.EditQuality->setValue(90);
    QVERIFY(pane->isPending());
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isPending(), Timeout);
    QCOMPARE(answers.count(), 1);
    const qint64 at90 = pane->outcome().outputBytes;
    QVERIFY2(at90 > at40, qPrintable(QStringLiteral("%1 at 90, %2 at 40").arg(at90).arg(at40)));

    // The format and the size follow as well.
    window.BtnPNG->setChecked(true);
    // This wait works only because a change marks the pane pending at once, as checked above for
    // the quality. If that happened later, the wait would pass immediately on the old outcome.
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isPending(), Timeout);
    QCOMPARE(QFileInfo(pane->outcome().outputPath).suffix(), QStringLiteral("png"));
    window.ChkSize->setCurrentIndex(1);
    window.ChkSizeChange();
    window.EditSize->setValue(100);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isPending(), Timeout);
    QCOMPARE(pane->outcome().pixels, QSize(100, 75));
    QVERIFY(pane->LblPreviewInfo->text().contains(QStringLiteral("100×75")));

    // With the list emptied there is nothing to show.
    window.ListFile->fileModel()->clear();
    QTRY_VERIFY(pane->ViewPreview->after().isNull() && pane->ViewPreview->before().isNull());

    // Hidden, the pane stops converting and the window gives the room back.
    window.BtnPreview->click();
    QVERIFY(!pane->isVisible());
    QCOMPARE(window.width(), narrow);
}

void TestPreview::nothingLandsInTheOutputFolder()
{
    QTemporaryDir sources, outputs;
    const QString file = sources.filePath(QStringLiteral("one.png"));
    QVERIFY(photo(64, 48).save(file, "PNG"));
    QString privateFolder;
    {
        // The inner block destroys the window before the last checks; the folder's path is copied
        // out, since the pane and its job go too.
        TFrmPictrail window;
        window.FormCreate({QStringLiteral("pictrail")});
        window.ChkPath_2->setText(outputs.path());
        window.ChkPath_2->setChecked(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.AddFile({file});
        window.ListFile->setCurrentIndex(window.ListFile->model()->index(0, 0));
        window.BtnPreview->click();
        TPreviewPane *pane = window.PnlPreview;
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isPending() && pane->outcome().ok, Timeout);
        privateFolder = pane->job()->folder();
        QVERIFY(pane->outcome().outputPath.startsWith(privateFolder + QLatin1Char('/')));
        QVERIFY(QFileInfo::exists(pane->outcome().outputPath));
        // Hidden entries are listed as well, so a partial file under a dotted name would also be
        // caught, here and beside the source.
        QCOMPARE(
            QDir(outputs.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QCOMPARE(
            QDir(sources.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("one.png")});
    }
    // Its files go with the window.
    QVERIFY(!privateFolder.isEmpty());
    QVERIFY(!QFileInfo::exists(privateFolder));
}

void TestPreview::splitAndActualSize()
{
    TPreviewPane pane;
    pane.resize(600, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QImage before(800, 600, QImage::Format_RGB32), after(800, 600, QImage::Format_RGB32);
    before.fill(Qt::red);
    after.fill(Qt::blue);
    TPreviewView *view = pane.ViewPreview;
    view->setImages(before, after);
    // Side by side, fitted: each half shows the whole picture, the source left.
    QVERIFY(view->scale() < 1.0);
    QImage shot = view->grab().toImage();
    // Each sample is the centre of one half, and the solid colours tell which picture was drawn
    // there.
    QCOMPARE(QColor(shot.pixel(view->width() / 4, view->height() / 2)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(view->width() * 3 / 4, view->height() / 2)), QColor(Qt::blue));
    // Split at a quarter: the source left of the line, the output right of it.
    pane.CmbPreviewMode->setCurrentIndex(1);
    QVERIFY(pane.SldSplit->isVisible());
    pane.SldSplit->setValue(250);
    shot = view->grab().toImage();
    const int middle = view->height() / 2;
    // The picture is centred, so samples are taken from its left edge and not the view's. With a
    // view 580 wide and a scale of 0.5, width is 400 and left is 90: the samples fall at 290 and
    // 140, on either side of a line a quarter of the way across, at 190.
    const int width = int(800 * view->scale()), left = (view->width() - width) / 2;
    QCOMPARE(QColor(shot.pixel(left + width / 2, middle)), QColor(Qt::blue));
    QCOMPARE(QColor(shot.pixel(left + width / 8, middle)), QColor(Qt::red));
    // At 100 %, one picture pixel is one screen pixel.
    pane.ChkActualSize->setChecked(true);
    // The picture is larger than the pane, so this also shows that fitting no longer applies.
    QCOMPARE(view->scale(), 1.0);
}

void TestPreview::resizedPixels_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::addColumn<QSize>("pixels");
    // The value of 100 must have no effect in mode 0.
    QTest::newRow("original") << QSize(320, 240) << 0 << 100 << QSize(320, 240);
    QTest::newRow("width") << QSize(320, 240) << 1 << 100 << QSize(100, 75);
    QTest::newRow("height") << QSize(320, 240) << 2 << 60 << QSize(80, 60);
    // In proportion the height would be 1 * 10 / 1000, which is below one pixel; the result must
    // still be at least 1.
    QTest::newRow("thin line") << QSize(1000, 1) << 1 << 10 << QSize(10, 1);
}

void TestPreview::resizedPixels()
{
    QFETCH(QSize, source);
    QFETCH(int, mode);
    QFETCH(int, value);
    QFETCH(QSize, pixels);
    QCOMPARE(ResizedPixels(source, mode, value), pixels);
}

// The moc output is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
PICTRAIL_TEST_MAIN(TestPreview)
#include "tst_preview.moc"
