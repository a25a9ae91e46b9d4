// Unpacking gzip-compressed drawings, bounded.
#include "TestEnv.h"
#include "TestFiles.h"

#include "convert/system/Gunzip.h"

#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {

// Compresses in a single deflate call: the buffer is deflateBound plus 32 spare bytes, so Z_FINISH
// has room to end the stream at once. Any other status gives an empty array.
QByteArray gzip(const QByteArray &Data)
{
    // The zeroed fields include the allocator hooks, which deflateInit2 reads; null there selects
    // zlib's own allocators.
    z_stream z = {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&z, uLong(Data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    // The buffer starts uninitialised and oversized, so it is cut to the bytes actually written.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : QByteArray();
}

const QByteArray kDrawing("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"20\">"
                          "<rect width=\"50\" height=\"20\" fill=\"red\"/></svg>\n");

} // namespace

// Each row of unpack_data is written to a new directory and unpacked by unpack, which then
// compares the result, the reason and the target file.
class TestUnpack : public QObject
{
    Q_OBJECT

private slots:
    void unpack_data()
    {
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("unpacked"); // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("drawing") << gzip(kDrawing) << MaxUnpackedDrawing << kDrawing << "";
        // The drawing is split at byte 20 into two gzip members, so unpacking must go on after the
        // first one ends and join both.
        QTest::newRow("two members") << gzip(kDrawing.left(20)) + gzip(kDrawing.mid(20))
                                     << MaxUnpackedDrawing << kDrawing << "";
        QTest::newRow("exactly the limit")
            << gzip(kDrawing) << qint64(kDrawing.size()) << kDrawing << "";
        // The limit is far below one megabyte, so the message shows it as 0 MB.
        QTest::newRow("a byte over the limit") << gzip(kDrawing) << qint64(kDrawing.size() - 1)
                                               << QByteArray() << "unpacks to more than 0 MB";
        // 200 MB of blanks in about 200 KB: refused at the limit, long before the end.
        QTest::newRow("bomb") << gzip(QByteArray(200 * 1024 * 1024, ' ')) << MaxUnpackedDrawing
                              << QByteArray() << "unpacks to more than 64 MB";
        QTest::newRow("plain text")
            << kDrawing << MaxUnpackedDrawing << QByteArray() << "not gzip data, or damaged";
        const QByteArray whole = gzip(kDrawing);
        // A gzip trailer has 8 bytes. Without the last 6 the compressed data is complete, but
        // checksum and length are not.
        QTest::newRow("cut short") << whole.left(whole.size() - 6) << MaxUnpackedDrawing
                                   << QByteArray() << "the gzip data ends early";
        QTest::newRow("empty") << QByteArray() << MaxUnpackedDrawing << QByteArray()
                               << "the gzip data ends early";
    }
    void unpack()
    {
        QFETCH(QByteArray, packed);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, unpacked);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("drawing.svgz"));
        const QString target = dir.filePath(QStringLiteral("drawing.svg"));
        QVERIFY(writeFile(source, packed));
        QString reason;
        QCOMPARE(GunzipFile(source, target, limit, &reason), error.isEmpty());
        QCOMPARE(reason, error);
        // A refusal leaves no target at all, not even the part unpacked before the limit was
        // reached.
        if (error.isEmpty())
            QCOMPARE(readFile(target), unpacked);
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    // What is there stays: the target must be new.
    void targetTaken()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("drawing.svgz"));
        const QString target = dir.filePath(QStringLiteral("drawing.svg"));
        QVERIFY(writeFile(source, gzip(kDrawing)));
        QVERIFY(writeFile(target, "mine"));
        QString reason;
        QVERIFY(!GunzipFile(source, target, MaxUnpackedDrawing, &reason));
        QCOMPARE(reason, QStringLiteral("cannot write %1").arg(target));
        QCOMPARE(readFile(target), QByteArray("mine"));
    }
};

PICTRAIL_TEST_MAIN_CORE(TestUnpack)
#include "tst_unpack.moc"
