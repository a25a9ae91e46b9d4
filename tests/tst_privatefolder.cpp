#include "TestEnv.h"

#include "convert/system/PrivateFolder.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

namespace {

bool writeFile(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}

QByteArray readFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &Path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QString cacheBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test starts without a cache folder of its own.
        QDir(cacheBase()).removeRecursively();
    }

    void createdPrivate()
    {
        QVERIFY(!QFileInfo::exists(cacheBase()));
        const mode_t mask = ::umask(002); // a umask that leaves folders group-writable
        {
            PrivateFolder folder(QStringLiteral("job"));
            ::umask(mask);
            QVERIFY2(folder.isValid(), qPrintable(folder.error()));
            QCOMPARE(modeOf(cacheBase()), mode_t(0700));
            QCOMPARE(modeOf(folder.path()), mode_t(0700));
        }
        QCOMPARE(QDir(cacheBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    void ownPrivateEnoughBaseIsTightened()
    {
        QVERIFY(QDir().mkpath(cacheBase()));
        QVERIFY(QFile::setPermissions(
            cacheBase(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::ExeOther));
        QCOMPARE(modeOf(cacheBase()), mode_t(0755));
        PrivateFolder folder(QStringLiteral("names"));
        QVERIFY2(folder.isValid(), qPrintable(folder.error()));
        QCOMPARE(modeOf(cacheBase()), mode_t(0700));
    }

    // Someone else could write in the cache folder, and planted a folder whose note names a file
    // outside: the base is refused with a reason, and nothing is deleted.
    void groupWritableBaseRefused()
    {
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writeFile(victim, QByteArray()));
        const QString hidden = outside.filePath(QStringLiteral(".photo.pictrail-AbCdEf.jpg"));
        QVERIFY(writeFile(hidden, "precious"));
        QVERIFY(QDir().mkpath(cacheBase() + QStringLiteral("/job-Plantd")));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &st), 0);
        // A note as this program writes it, naming the victim by its real device and inode.
        QVERIFY(writeFile(cacheBase() + QStringLiteral("/job-Plantd/outputs"),
                          "claim " + QByteArray::number(quint64(st.st_dev)) + ' ' +
                              QByteArray::number(quint64(st.st_ino)) + ' ' +
                              victim.toUtf8().toPercentEncoding() + "\nhidden 0 0 " +
                              hidden.toUtf8().toPercentEncoding() + '\n'));
        QCOMPARE(::chmod(QFile::encodeName(cacheBase()).constData(), 0770), 0);

        const QString reason = ReclaimLeftovers();
        QCOMPARE(reason, QStringLiteral("the cache folder %1 is writable by others; nothing in it "
                                        "is used or removed until it is made private (chmod 700)")
                             .arg(cacheBase()));
        QVERIFY(QFileInfo::exists(victim));
        QCOMPARE(readFile(hidden), QByteArray("precious"));
        QVERIFY(QFileInfo::exists(cacheBase() + QStringLiteral("/job-Plantd/outputs")));
        QCOMPARE(modeOf(cacheBase()), mode_t(0770));

        PrivateFolder folder(QStringLiteral("job"));
        QVERIFY(!folder.isValid());
        QCOMPARE(folder.error(), reason);

        // Made private again, the same note does its work: both files are what it names.
        QCOMPARE(::chmod(QFile::encodeName(cacheBase()).constData(), 0700), 0);
        QCOMPARE(ReclaimLeftovers(), QString());
        QVERIFY(!QFileInfo::exists(victim));
        QVERIFY(!QFileInfo::exists(hidden));
        QVERIFY(!QFileInfo::exists(cacheBase() + QStringLiteral("/job-Plantd")));
        QCOMPARE(
            QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
    }

    // The private folder is swapped for a link to another folder while it is in use: when it
    // goes, the other folder keeps everything.
    void swappedForALink()
    {
        QTemporaryDir outside;
        const QString keep = outside.filePath(QStringLiteral("keep.txt"));
        QVERIFY(writeFile(keep, "mine"));
        QString movedAside;
        {
            PrivateFolder folder(QStringLiteral("pages"));
            QVERIFY2(folder.isValid(), qPrintable(folder.error()));
            QVERIFY(writeFile(folder.path() + QStringLiteral("/page-001.bmp"), "page"));
            movedAside = outside.filePath(QStringLiteral("aside"));
            QVERIFY(QFile::rename(folder.path(), movedAside));
            QVERIFY(QFile::link(outside.path(), folder.path()));
        }
        QCOMPARE(readFile(keep), QByteArray("mine"));
        // What the folder held went with it, wherever it was; the link is gone, not its target.
        QCOMPARE(QDir(movedAside).entryList(QDir::Files), QStringList{});
        QCOMPARE(
            QDir(cacheBase())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
    }

    // The window's preview folder is left by a run that ended abnormally: it is kept while its
    // holder lives and reclaimed once it is dead, like every other private folder.
    void deadHoldersPreviewFolderReclaimed()
    {
        QString name;
        {
            PrivateFolder folder(QStringLiteral("preview"));
            QVERIFY2(folder.isValid(), qPrintable(folder.error()));
            name = QFileInfo(folder.path()).fileName();
        }
        QVERIFY(name.startsWith(QStringLiteral("preview-")));
        const QString left = cacheBase() + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(left));
        QVERIFY(writeFile(left + QStringLiteral("/part.png"), "partial"));

        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        // The lock as QLockFile writes it: process id, its name, host.
        QVERIFY(writeFile(left + QStringLiteral(".lock"),
                          QByteArray::number(holder.processId()) + "\nsleep\n" +
                              QSysInfo::machineHostName().toUtf8() + '\n'));
        QCOMPARE(ReclaimLeftovers(), QString());
        QVERIFY(QFileInfo::exists(left + QStringLiteral("/part.png")));

        holder.kill();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(ReclaimLeftovers(), QString());
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(!QFileInfo::exists(left + QStringLiteral(".lock")));
    }

    // A noted file goes only while it is still the file that was noted.
    void reclaimRemovesOnlyTheNotedFiles()
    {
        QTemporaryDir out;
        const auto at = [&out](const char *Name) { return out.filePath(QLatin1String(Name)); };
        QByteArray notes;
        {
            PrivateFolder folder(QStringLiteral("job"));
            QVERIFY2(folder.isValid(), qPrintable(folder.error()));
            for (const char *name : {"empty.png", "filled.png", "replaced.png"}) {
                QVERIFY(writeFile(at(name), QByteArray()));
                QVERIFY(folder.noteCreated(at(name), PrivateFolder::Kind::Claim));
            }
            for (const char *name : {".a.pictrail-AAAAAA.png", ".b.pictrail-BBBBBB.png"}) {
                QVERIFY(writeFile(at(name), "partial"));
                QVERIFY(folder.noteCreated(at(name), PrivateFolder::Kind::Hidden));
            }
            // Noted before it is made, as the tools' hidden files still are.
            folder.noteOutput(at("empty.png"), at(".c.pictrail-CCCCCC.png"));
            QVERIFY(writeFile(at(".c.pictrail-CCCCCC.png"), "partial"));
            QVERIFY(!folder.noteCreated(at("missing.png"), PrivateFolder::Kind::Claim));
            notes = readFile(folder.path() + QStringLiteral("/outputs"));
        }
        // Then the run ended without cleaning up, and things changed meanwhile.
        QVERIFY(writeFile(at("filled.png"), "a finished output"));
        QVERIFY(writeFile(at("other.png"), QByteArray()));
        QVERIFY(QFile::remove(at("replaced.png")));
        QVERIFY(QFile::rename(at("other.png"), at("replaced.png")));
        QTemporaryDir elsewhere;
        const QString precious = elsewhere.filePath(QStringLiteral("precious.png"));
        QVERIFY(writeFile(precious, "precious"));
        QVERIFY(QFile::remove(at(".b.pictrail-BBBBBB.png")));
        QVERIFY(QFile::link(precious, at(".b.pictrail-BBBBBB.png")));
        const QString left = cacheBase() + QStringLiteral("/job-L3ft0v");
        QVERIFY(QDir().mkpath(left));
        QVERIFY(writeFile(left + QStringLiteral("/outputs"), notes));

        QCOMPARE(ReclaimLeftovers(), QString());

        QStringList remaining =
            QDir(out.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        remaining.sort();
        QCOMPARE(remaining, (QStringList{".b.pictrail-BBBBBB.png", "filled.png", "replaced.png"}));
        QCOMPARE(readFile(precious), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(left));
    }

    // A folder made in a cache folder inside another private folder, as a worker's is inside
    // its parent's, takes no lock of its own; what it notes is reclaimed through the outer one,
    // as the parent does when the worker dies. One made at the top keeps its lock.
    void nestedFolderGovernedByTheOuterLock()
    {
        PrivateFolder outer(QStringLiteral("worker"));
        QVERIFY2(outer.isValid(), qPrintable(outer.error()));
        QVERIFY(QFileInfo::exists(outer.path() + QStringLiteral(".lock")));
        const QByteArray before = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", (outer.path() + QStringLiteral("/cache")).toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", before); });
        QVERIFY(cacheBase().startsWith(outer.path() + QLatin1Char('/')));

        QTemporaryDir out;
        const QString hidden = out.filePath(QStringLiteral(".a.pictrail-AAAAAA.png"));
        const QString claim = out.filePath(QStringLiteral("a.png"));
        auto inner = std::make_unique<PrivateFolder>(QStringLiteral("job"));
        QVERIFY2(inner->isValid(), qPrintable(inner->error()));
        QVERIFY(inner->path().startsWith(cacheBase() + QLatin1Char('/')));
        QVERIFY(!QFileInfo::exists(inner->path() + QStringLiteral(".lock")));
        QVERIFY(writeFile(claim, QByteArray()));
        QVERIFY(inner->noteCreated(claim, PrivateFolder::Kind::Claim));
        QVERIFY(writeFile(hidden, "partial"));
        QVERIFY(inner->noteCreated(hidden, PrivateFolder::Kind::Hidden));

        // The worker died here: its hidden file goes, its claim is handed back.
        QCOMPARE(ReclaimNestedLeftovers(outer.path()), QStringList{claim});
        QVERIFY(!QFileInfo::exists(hidden));
        QVERIFY(QFileInfo::exists(claim));
        const QString innerPath = inner->path();
        inner.reset();
        QVERIFY(!QFileInfo::exists(innerPath));
    }

    // A folder kept for the next conversion comes back empty, what it noted cleared: a crash
    // after that leaves the placed output alone. One swapped for something else is not kept.
    void recycledFolderForgetsItsNotes()
    {
        QTemporaryDir out;
        const QString placed = out.filePath(QStringLiteral("a.png"));
        PrivateFolder folder(QStringLiteral("job"));
        QVERIFY2(folder.isValid(), qPrintable(folder.error()));
        QVERIFY(writeFile(placed, QByteArray()));
        QVERIFY(folder.noteCreated(placed, PrivateFolder::Kind::Claim));
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/tool/deep")));
        QVERIFY(writeFile(folder.path() + QStringLiteral("/tool/deep/part.miff"), "partial"));
        QVERIFY(folder.recycle());
        QCOMPARE(readFile(folder.path() + QStringLiteral("/outputs")),
                 QByteArray("<missing>")); // the tools' files went, and the notes with them
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());

        // Noted again, then kept with nothing else in it: the notes stay, emptied.
        QVERIFY(folder.noteCreated(placed, PrivateFolder::Kind::Claim));
        QVERIFY(folder.recycle());
        QCOMPARE(readFile(folder.path() + QStringLiteral("/outputs")), QByteArray());
        QCOMPARE(ReclaimNestedLeftovers(cacheBase()), QStringList());
        QVERIFY(QFileInfo::exists(placed));

        const QString path = folder.path();
        QVERIFY(QDir().rename(path, path + QStringLiteral("-moved")));
        QVERIFY(QDir().mkdir(path));
        QVERIFY(!folder.recycle());
        QVERIFY(QDir(path + QStringLiteral("-moved")).removeRecursively());
    }
};

PICTRAIL_TEST_MAIN_CORE(TestPrivateFolder)
#include "tst_privatefolder.moc"
