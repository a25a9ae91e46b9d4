#include "TestEnv.h"

#include "cli/FileList.h"
#include "list/FileListModel.h"
#include "list/List.h"
#include "list/NativeName.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a file under exactly these bytes, as a stranger's archive would.
bool makeRawFile(const QByteArray &Path, const QByteArray &Data = "x")
{
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, Data.constData(), size_t(Data.size())) == Data.size();
    ::close(fd);
    return written;
}

// Qt cannot remove what it cannot name; these calls take the bytes as they are.
int removeEntry(const char *Path, const struct stat *, int, FTW *)
{
    return ::remove(Path);
}

class RawTemporaryDir : public QTemporaryDir
{
public:
    ~RawTemporaryDir()
    {
        ::nftw(QFile::encodeName(path()).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

QByteArray pngBytes()
{
    // A 1x1 PNG, enough for detection by signature.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8Dw"
                                  "HwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
}

} // namespace

class TestNativeName : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("/a/b.png") << false << QStringLiteral("/a/b.png");
        QTest::newRow("utf-8") << QByteArray("/a/caf\xc3\xa9 \xf0\x9f\x98\x80.png") << false
                               << QStringLiteral("/a/caf\u00e9 \U0001F600.png");
        QTest::newRow("latin-1 byte")
            << QByteArray("/a/caf\xe9.png") << true << QStringLiteral("/a/caf\\xe9.png");
        QTest::newRow("lone continuation")
            << QByteArray("\x80x\xff") << true << QStringLiteral("\\x80x\\xff");
        QTest::newRow("cut sequence")
            << QByteArray("a\xe2\x82") << true << QStringLiteral("a\\xe2\\x82");
        QTest::newRow("overlong slash")
            << QByteArray("a\xc0\xaf") << true << QStringLiteral("a\\xc0\\xaf");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xb2\x80") << true << QStringLiteral("\\xed\\xb2\\x80");
        // A backslash of the name's own is doubled, so "\xff" written out stays four characters.
        QTest::newRow("backslash beside a byte")
            << QByteArray("a\\xff\xff") << true << QStringLiteral("a\\\\xff\\xff");
        QTest::newRow("character after a pair")
            << QByteArray("\xf0\x90\x82\x80\xfe") << true << QStringLiteral("\U00010080\\xfe");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, native);
        QFETCH(bool, invalid);
        QFETCH(QString, shown);
        const QString path = DecodeNativePath(native);
        QCOMPARE(EncodeNativePath(path), native);
        QCOMPARE(HasInvalidNameBytes(path), invalid);
        QCOMPARE(EscapedPathText(path), shown);
        // What is shown is always valid text.
        QCOMPARE(QString::fromUtf8(EscapedPathText(path).toUtf8()), shown);
    }

    // Eight files, two with names that are not UTF-8: all eight are walked, listed and counted;
    // the two fail with the reason, the others keep their types.
    void walkedFolder()
    {
        RawTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path()) + "/in";
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in/sub"))));
        const QList<QByteArray> names{"a.png",     "b.png",     "c.png",       "d.png",
                                      "sub/e.png", "sub/f.png", "bad\xff.png", "sub/caf\xe9.png"};
        for (const QByteArray &name : names)
            QVERIFY(makeRawFile(root + '/' + name, pngBytes()));

        QStringList walked;
        WalkPath(DecodeNativePath(root), [&](const QString &File, const QString &Folder) {
            QCOMPARE(Folder, DecodeNativePath(root));
            walked << File;
        });
        QCOMPARE(walked.size(), names.size());
        QStringList invalid;
        for (const QString &file : std::as_const(walked)) {
            if (HasInvalidNameBytes(file))
                invalid << QString::fromLatin1(EncodeNativePath(file).mid(root.size() + 1).toHex());
        }
        invalid.sort();
        QStringList expected{QString::fromLatin1(QByteArray("bad\xff.png").toHex()),
                             QString::fromLatin1(QByteArray("sub/caf\xe9.png").toHex())};
        expected.sort();
        QCOMPARE(invalid, expected);

        // The window's list holds every one of them.
        FileListModel model;
        AddPath(&model, DecodeNativePath(root));
        QCOMPARE(model.count(), int(names.size()));

        // The command line lists all eight; the two fail with the reason, the others get a type.
        const QList<CliEntry> entries = CollectFiles({DecodeNativePath(root)});
        QCOMPARE(entries.size(), names.size());
        int failed = 0;
        for (const CliEntry &entry : entries) {
            QString reason;
            const QString type = EntryType(entry.Path, &reason);
            if (HasInvalidNameBytes(entry.Path)) {
                ++failed;
                QCOMPARE(type, QString());
                QCOMPARE(reason, QStringLiteral("file name is not valid UTF-8; rename it"));
            } else {
                QCOMPARE(type, QStringLiteral("PNG"));
            }
        }
        QCOMPARE(failed, 2);
    }

    // A path list keeps such a name byte for byte, so it is not taken for a missing file.
    void pathList()
    {
        const QStringList paths =
            SplitPathList(QByteArray("/x/ok.png\0/x/bad\xff.png\0", 22), true);
        QCOMPARE(paths.size(), 2);
        QCOMPARE(EncodeNativePath(paths.at(1)), QByteArray("/x/bad\xff.png"));
        QVERIFY(!HasInvalidNameBytes(paths.at(0)));
        QVERIFY(HasInvalidNameBytes(paths.at(1)));
    }

    // A list's lines lose one closing CR (a list written on Windows); a CR elsewhere, or any CR
    // between NUL separators, stays part of the name.
    void listLineEnds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("nul");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("CR LF") << QByteArray("/x/a.png\r\n/x/b c.png\r\n") << false
                               << QStringList{"/x/a.png", "/x/b c.png"};
        QTest::newRow("last line without LF")
            << QByteArray("/x/a.png\r\n/x/b.png\r") << false << QStringList{"/x/a.png", "/x/b.png"};
        QTest::newRow("one CR only")
            << QByteArray("/x/a.png\r\r\n") << false << QStringList{"/x/a.png\r"};
        QTest::newRow("CR inside a name")
            << QByteArray("/x/a\rb.png\n") << false << QStringList{"/x/a\rb.png"};
        QTest::newRow("blank CR line left out")
            << QByteArray("\r\n/x/a.png\n") << false << QStringList{"/x/a.png"};
        QTest::newRow("NUL separated") << QByteArray("/x/a.png\r\0/x/b.png\0", 19) << true
                                       << QStringList{"/x/a.png\r", "/x/b.png"};
    }
    void listLineEnds()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, nul);
        QFETCH(QStringList, paths);
        QCOMPARE(SplitPathList(data, nul), paths);
    }

    // A folder's entries come in the byte order of their names, whatever order the file system
    // keeps: which source gets the plain output name does not depend on it. A folder is walked
    // where its name falls among the files.
    void walkedInNameOrder()
    {
        RawTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir((root + "/b").constData(), 0700) == 0);
        for (const char *name : {"b.jpg", "a.png", "\xfe.png", "a.jpg", "b/x.png", "C.png"})
            QVERIFY(makeRawFile(root + '/' + name, pngBytes()));
        QList<QByteArray> walked;
        WalkPath(dir.path(), [&](const QString &File, const QString &) {
            walked << EncodeNativePath(File).mid(root.size() + 1);
        });
        QCOMPARE(walked,
                 (QList<QByteArray>{"C.png", "a.jpg", "a.png", "b/x.png", "b.jpg", "\xfe.png"}));
    }

    // A folder whose own name is not UTF-8 is entered too; what is in it is listed.
    void invalidFolder()
    {
        RawTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path()) + "/fold\xfe";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        QVERIFY(makeRawFile(folder + "/inside.png", pngBytes()));
        QStringList walked;
        WalkPath(dir.path(), [&](const QString &File, const QString &) { walked << File; });
        QCOMPARE(walked.size(), 1);
        QCOMPARE(EncodeNativePath(walked.first()), folder + "/inside.png");
    }
};

PICTRAIL_TEST_MAIN_CORE(TestNativeName)
#include "tst_nativename.moc"
