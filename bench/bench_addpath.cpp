// Adding a large folder to the file list, against the least any detection must do: open each
// file once and read its first 17 bytes. Target: AddPath takes at most twice the plain loop.

#include "list/FileListModel.h"
#include "list/List.h"
#include "translate/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 500; // 20,000 files in all

QStringList MakeTree(const QString &root)
{
    // A JPEG start followed by filler: every file is read and typed by its bytes.
    QByteArray bytes = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000");
    bytes += QByteArray(64, 'x');
    QStringList files;
    files.reserve(kFolders * kFilesPerFolder);
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString dir = QStringLiteral("%1/group%2/inner").arg(root).arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const QString path = QStringLiteral("%1/photo%2.dat").arg(dir).arg(i);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return {};
            }
            files.append(path);
        }
    }
    return files;
}

qint64 PlainLoop(const QStringList &files, int *read)
{
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.read(17).size() == 17)
            ++count;
    }
    *read = count;
    return timer.nsecsElapsed();
}

qint64 AddTree(const QString &root, int *rows)
{
    FileListModel model;
    QElapsedTimer timer;
    timer.start();
    AddPath(&model, root);
    const qint64 elapsed = timer.nsecsElapsed();
    *rows = model.count();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitTranslation();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QStringList files = MakeTree(dir.path());
    if (files.isEmpty())
        return 1;

    // Both sides run on a warm cache; the best of five runs each counts.
    constexpr int kRuns = 5;
    qint64 plainBest = std::numeric_limits<qint64>::max();
    qint64 addBest = std::numeric_limits<qint64>::max();
    int read = 0, rows = 0;
    PlainLoop(files, &read);
    for (int run = 0; run < kRuns; ++run) {
        plainBest = std::min(plainBest, PlainLoop(files, &read));
        addBest = std::min(addBest, AddTree(dir.path(), &rows));
    }
    if (read != files.size() || rows != files.size()) {
        std::fprintf(stderr, "expected %lld files, read %d, listed %d\n",
                     static_cast<long long>(files.size()), read, rows);
        return 1;
    }

    const double ratio = double(addBest) / double(plainBest);
    std::printf("files:              %lld\n", static_cast<long long>(files.size()));
    std::printf("plain open + read:  %.1f ms\n", plainBest / 1e6);
    std::printf("AddPath:            %.1f ms\n", addBest / 1e6);
    std::printf("ratio:              %.2f (target <= 2.00) %s\n", ratio,
                ratio <= 2.0 ? "OK" : "OVER TARGET");
    return 0;
}
