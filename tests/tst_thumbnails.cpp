/*
 * Checks how picture thumbnails are named, made, kept on disk, read back and refused, and how a
 * file list receives them in the background. Picture files go into temporary folders and then to
 * Thumbnails::Get(), whose result says whether the image was made, read from the cache or refused.
 * The cache folder is the state the tests share, and init() empties it so that a first request has
 * to make its thumbnail. The list tests go through ListFileView and ThumbnailQueue and let the
 * event loop run until results arrive. ImageMagick's convert and identify have to be installed.
 */
#include "TestEnv.h"

#include "app/Thumbnails.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "translate/Translate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Writes a picture with a blue left half and a white right half. A failed QVERIFY returns from
// this helper only: the test is marked failed, but its caller carries on.
void writePicture(const QString &Path, const char *Format, QSize Size)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, Size.width() / 2, Size.height(), Qt::blue);
    // The painter has to let go of the image before it is saved.
    painter.end();
    if (QByteArray(Format) != "GIF") {
        QVERIFY2(image.save(Path, Format), qPrintable(Path));
        return;
    }
    // Qt writes no GIF: ImageMagick does.
    QVERIFY(image.save(Path + QStringLiteral(".png"), "PNG"));
    // convert takes the output format from the extension, so Path has to end in .gif here.
    QVERIFY(QProcess::execute(QStringLiteral("convert"), {Path + QStringLiteral(".png"), Path}) ==
            0);
    QFile::remove(Path + QStringLiteral(".png"));
}

// What ImageMagick, not Qt, reads of a kept thumbnail: "W H URI MTIME".
QString identify(const QString &Thumb)
{
    // A tool that does not start leaves the output empty, which then fails the caller's
    // comparison.
    QProcess tool;
    tool.start(
        QStringLiteral("identify"),
        {QStringLiteral("-format"), QStringLiteral("%w %h %[Thumb::URI] %[Thumb::MTime]"), Thumb});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

// The list's thumbnails: kept in the desktop's shared cache under the standard's names, made once
// and read back after, made off the window's thread, and never made of files past the bounds.
class TestThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitTranslation(); }

    // QTest calls this before each data row as well, so rows of one test never find each other's
    // thumbnails. The folder lies under XDG_CACHE_HOME, and whatever that variable names at run
    // time loses its normal-size thumbnails.
    void init()
    {
        // Each test starts from an empty cache.
        QDir(Thumbnails::CacheFolder()).removeRecursively();
    }

    void namesFollowTheStandard_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << QStringLiteral("/home/jens/photos/me.png")
                               << QByteArray("file:///home/jens/photos/me.png");
        // The ü becomes its two UTF-8 bytes, %C3%BC, and the hash %23, while the slashes stay as
        // separators.
        QTest::newRow("space, hash, non-ASCII")
            << QStringLiteral("/a b/ü#1.png") << QByteArray("file:///a%20b/%C3%BC%231.png");
        QTest::newRow("kept as GLib keeps them") << QStringLiteral("/x/(a)+b,c=d@e:f!~*'$&.jpg")
                                                 << QByteArray("file:///x/(a)+b,c=d@e:f!~*'$&.jpg");
        // The percent sign itself has to become %25, or it would read as the start of an escape.
        QTest::newRow("escaped") << QStringLiteral("/x/a%b?c[d]\"e.jpg")
                                 << QByteArray("file:///x/a%25b%3Fc%5Bd%5D%22e.jpg");
    }

    void namesFollowTheStandard()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, uri);
        QCOMPARE(Thumbnails::FileUri(path), uri);
        // The file name is the MD5 of the escaped URI, not of the path, in lower-case hex. One
        // character escaped differently gives another name, and other programs would not find the
        // thumbnail.
        const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
        QCOMPARE(Thumbnails::CachePath(path),
                 Thumbnails::CacheFolder() + QString::fromLatin1(md5) + QStringLiteral(".png"));
        QVERIFY(Thumbnails::CacheFolder().startsWith(qEnvironmentVariable("XDG_CACHE_HOME") +
                                                     QStringLiteral("/thumbnails/normal/")));
    }

    // The standard's own example.
    void standardExample()
    {
        // Compared with a fixed name, so an error that the code shared with the hash computed in
        // namesFollowTheStandard() would still show.
        QCOMPARE(
            QFileInfo(Thumbnails::CachePath(QStringLiteral("/home/jens/photos/me.png"))).fileName(),
            QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
    }

    void madeOnceThenReadBack_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("thumb");
        // The longer side comes down to 128 and the other follows: 640 x 480 is scaled by 128/640,
        // which gives 128 x 96.
        QTest::newRow("JPG") << QStringLiteral("JPG") << QSize(640, 480) << QSize(128, 96);
        QTest::newRow("PNG") << QStringLiteral("PNG") << QSize(300, 600) << QSize(64, 128);
        QTest::newRow("GIF") << QStringLiteral("GIF") << QSize(200, 100) << QSize(128, 64);
        // Both sides are already under 128, so the picture keeps its size and is not enlarged.
        QTest::newRow("BMP small") << QStringLiteral("BMP") << QSize(40, 30) << QSize(40, 30);
    }

    void madeOnceThenReadBack()
    {
        QFETCH(QString, type);
        QFETCH(QSize, size);
        QFETCH(QSize, thumb);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.") + type.toLower());
        writePicture(path, type.toLatin1().constData(), size);

        const Thumbnails::Result first = Thumbnails::Get(path, type);
        QCOMPARE(int(first.source), int(Thumbnails::Source::Made));
        QCOMPARE(first.image.size(), thumb);
        const QString kept = Thumbnails::CachePath(path);
        QVERIFY(QFileInfo::exists(kept));
        // Neither the group nor others may read the kept file: masked with those two bits, its
        // permissions have to be empty.
        QCOMPARE(QFileInfo(kept).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        // Nothing but the thumbnail is left in the folder: the temporary name was renamed.
        QCOMPARE(QDir(Thumbnails::CacheFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // Whole seconds, the unit in which the thumbnail's Thumb::MTime entry is written.
        const qint64 mtime = QFileInfo(path).lastModified().toSecsSinceEpoch();
        QCOMPARE(identify(kept), QStringLiteral("%1 %2 %3 %4")
                                     .arg(thumb.width())
                                     .arg(thumb.height())
                                     .arg(QString::fromLatin1(Thumbnails::FileUri(path)))
                                     .arg(mtime));

        const Thumbnails::Result second = Thumbnails::Get(path, type);
        QCOMPARE(int(second.source), int(Thumbnails::Source::Cache));
        QCOMPARE(second.image.size(), thumb);

        // A file changed since is made again.
        QFile file(path);
        // ReadWrite opens without truncating, so the picture's content stays and only its time
        // changes. The new time is 100 seconds earlier, not later: a thumbnail counts as current
        // only when the times match, not whenever it is newer than the file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime - 100),
                                 QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(int(Thumbnails::Get(path, type).source), int(Thumbnails::Source::Made));
        // The remade thumbnail has replaced the outdated one, so the next request reads it back.
        QCOMPARE(int(Thumbnails::Get(path, type).source), int(Thumbnails::Source::Cache));
    }

    // What the bounds leave out gets no thumbnail, and none is kept for it.
    void boundsGivePlainIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("why");
        QTest::newRow("header claims 20000 x 20000")
            << QStringLiteral("huge.png") << QStringLiteral("PNG")
            << QStringLiteral("picture too large for a thumbnail");
        QTest::newRow("not a regular file") << QStringLiteral("pipe.jpg") << QStringLiteral("JPG")
                                            << QStringLiteral("not a regular file");
        QTest::newRow("header unreadable") << QStringLiteral("garbage.png") << QStringLiteral("PNG")
                                           << QStringLiteral("header not readable");
        QTest::newRow("type decoded elsewhere")
            << QStringLiteral("drawing.svg") << QStringLiteral("SVG")
            << QStringLiteral("not decoded for a thumbnail");
    }

    void boundsGivePlainIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == QLatin1String("huge.png")) {
            // A whole PNG header whose picture would take 1.6 GB.
            QImage small(1, 1, QImage::Format_RGB32);
            small.fill(Qt::red);
            QVERIFY(small.save(path, "PNG"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // 20000 in hex, as the four big-endian bytes PNG uses for a side.
            const QByteArray side = QByteArray::fromHex("00004E20");
            // The width stands at offset 16, after the 8-byte signature, the 4-byte chunk length
            // and the 4-byte name IHDR; the height follows at 20.
            bytes.replace(16, 4, side);
            bytes.replace(20, 4, side);
            // readAll() left the position at the end. The patched bytes have the same length, so
            // writing from the start replaces the file exactly, and leaving the block flushes it
            // before Make() reads it.
            file.seek(0);
            file.write(bytes);
        } else if (name == QLatin1String("pipe.jpg")) {
            // Opening a pipe for reading blocks until a writer comes, so the file's kind has to be
            // checked before it is opened; otherwise this row would hang.
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The garbage file has a true PNG signature and then two stray bytes, so it passes for
            // a PNG until its header is read.
            file.write(name.endsWith(QLatin1String(".svg")) ? "<svg/>" : "\x89PNG\r\n\x1a\nxx");
        }
        QString reason;
        // Make() is called directly because it gives the reason in words; Get() below only reports
        // that there is no thumbnail.
        QVERIFY(Thumbnails::Make(path, type, &reason).isNull());
        QCOMPARE(reason, why);
        QCOMPARE(int(Thumbnails::Get(path, type).source), int(Thumbnails::Source::None));
        QVERIFY(!QFileInfo::exists(Thumbnails::CachePath(path)));
    }

    // A kept thumbnail that claims to be large is not read: anyone may write in the cache.
    void oversizedCacheEntryIsIgnored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        writePicture(path, "PNG", QSize(50, 50));
        QImage large(1000, 1000, QImage::Format_RGB32);
        large.fill(Qt::green);
        // The address and time match the source, so only the size of 1000 x 1000 is left as a
        // ground for refusing the entry.
        large.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(Thumbnails::FileUri(path)));
        large.setText(QStringLiteral("Thumb::MTime"),
                      QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        // init() removed the folder, and QImage::save() does not create one.
        QVERIFY(QDir().mkpath(Thumbnails::CacheFolder()));
        QVERIFY(large.save(Thumbnails::CachePath(path), "PNG"));
        QVERIFY(Thumbnails::ReadCached(path).isNull());
        QCOMPARE(int(Thumbnails::Get(path, QStringLiteral("PNG")).source),
                 int(Thumbnails::Source::Made));
    }

    // The list asks as rows come and carries on at once; the pictures arrive later, from the
    // pool. A second list of the same files reads every one back and makes none.
    void listMakesOnceAndReadsBack()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 40; ++i) {
            files << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
            writePicture(files.last(), "JPG", QSize(160 + i, 120));
        }
        files << dir.filePath(QStringLiteral("drawing.svg"));
        QFile svg(files.last());
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
        svg.close();

        // Looks at rows 0 to 39 only: row 40 is the SVG, which never gets a thumbnail.
        const auto allShown = [](ListFileView &view) {
            for (int row = 0; row < 40; ++row)
                if (!view.fileModel()->hasThumbnail(row))
                    return false;
            return true;
        };
        {
            ListFileView view;
            // The view is the queue's parent and deletes it at the end of the block.
            auto *queue = new ThumbnailQueue(&view);
            view.setThumbnailSource(queue);
            view.AddFile(files);
            QCOMPARE(view.fileModel()->count(), 41);
            // Nothing comes back but through the event loop: the drop did not wait for a decode.
            QVERIFY(!view.fileModel()->hasThumbnail(0));
            // 41 rows but 40 requests: the SVG is not asked for. The count is exact because no
            // result has been delivered yet.
            QCOMPARE(queue->pending(), 40);
            // The QTRY macros run the event loop while they wait, and that is what lets results
            // reach the model.
            QTRY_VERIFY_WITH_TIMEOUT(allShown(view), 60000);
            QTRY_COMPARE(queue->pending(), 0);
            // The counters are read only after pending() has come down to 0, when they are final.
            QCOMPARE(queue->made(), 40);
            QCOMPARE(queue->readBack(), 0);
            // The SVG keeps the plain icon.
            QVERIFY(!view.fileModel()->hasThumbnail(40));
            QVERIFY(view.fileModel()->index(40, 0).data(Qt::DecorationRole).isValid());
            const QImage icon =
                view.fileModel()->index(0, 0).data(Qt::DecorationRole).value<QImage>();
            // The icon is a square of ThumbSize even though the picture, 160 x 120, is not square.
            QCOMPARE(icon.size(), QSize(ListFileView::ThumbSize, ListFileView::ThumbSize));
        }
        // One kept file for each of the 40 pictures and none for the SVG.
        QCOMPARE(QDir(Thumbnails::CacheFolder()).entryList(QDir::Files).size(), 40);
        {
            // The next start: rows listed before the source is set are asked for too.
            ListFileView view;
            view.AddFile(files);
            ThumbnailQueue queue;
            view.setThumbnailSource(&queue);
            QTRY_VERIFY_WITH_TIMEOUT(allShown(view), 60000);
            QTRY_COMPARE(queue.pending(), 0);
            // The cache filled by the first list serves every picture, though this queue is a new
            // one.
            QCOMPARE(queue.readBack(), 40);
            QCOMPARE(queue.made(), 0);
        }
    }

    // Rows gone before their thumbnail came get nothing, and the list can go while the pool works.
    void removedRowsAndClosingList()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 30; ++i) {
            files << dir.filePath(QStringLiteral("q%1.png").arg(i));
            writePicture(files.last(), "PNG", QSize(400, 300));
        }
        {
            ListFileView view;
            view.setThumbnailSource(new ThumbnailQueue(&view));
            view.AddFile(files);
            // The event loop has not run since AddFile(), so the requests for these 30 rows are
            // still unanswered when the rows go.
            view.BtnDeleteAllClick();
            // The same two paths come back as rows 0 and 1, and have to get their thumbnails
            // although requests for the removed rows were made just before.
            view.AddFile(files.mid(0, 2));
            QTRY_VERIFY_WITH_TIMEOUT(
                view.fileModel()->hasThumbnail(0) && view.fileModel()->hasThumbnail(1), 60000);
            // Leaves the block right after asking again, without waiting, so the view and the
            // queue it owns are destroyed while work may still be running.
            view.AddFile(files);
        }
        // The list went with requests in flight and nothing fell over.
        QVERIFY(true);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp and not in a
// header.
PICTRAIL_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
