// Thumbnails of a large drop: made once, then read back from the desktop's cache, side by side,
// and how late the window's event loop runs while they are made. Target: reading back is many
// times quicker than making; the loop is never late by more than a frame or two (~30 ms).
// Runs in a temporary XDG_CACHE_HOME, so the user's cache is not touched.
// Usage: bench_thumbnails [FILES] (default 5000)

#include "app/Thumbnails.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "translate/Translate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Pass
{
    qint64 ms = 0;
    qint64 worstLateMs = 0;
    qint64 dropMs = 0;
    int made = 0;
    int readBack = 0;
};

Pass showAll(const QStringList &Files)
{
    Pass pass;
    ListFileView view;
    auto *queue = new ThumbnailQueue(&view);
    view.setThumbnailSource(queue);
    view.resize(420, 300);
    view.show();
    // A tick every 10 ms; how late each one comes is how long the window did not answer.
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        pass.worstLateMs = std::max(pass.worstLateMs, now - last - 10);
        last = now;
    });
    // The drop itself lists the files at once (typing each by its first bytes); that is timed
    // apart, the loop's lateness counts from its end.
    QElapsedTimer drop;
    drop.start();
    view.AddFile(Files);
    pass.dropMs = drop.elapsed();
    clock.start();
    tick.start();
    while (queue->pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    pass.ms = clock.elapsed() + pass.dropMs;
    pass.made = queue->made();
    pass.readBack = queue->readBack();
    return pass;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    InitTranslation();
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;

    QImage photo(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&photo);
    for (int y = 0; y < photo.height(); y += 40)
        painter.fillRect(0, y, photo.width(), 20, QColor::fromHsv((y / 4) % 360, 200, 220));
    painter.end();
    const QString first = home.filePath(QStringLiteral("photo-0.jpg"));
    photo.save(first, "JPG", 85);
    QStringList files{first};
    for (int i = 1; i < count; ++i) {
        files << home.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        QFile::copy(first, files.last());
    }

    const Pass made = showAll(files);
    const Pass read = showAll(files);
    std::printf("%d JPEGs of 1600x1200, thumbnails on %d threads\n", count,
                std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    std::printf("first start (made):    %6lld ms  made %d, read back %d, loop late at most %lld ms "
                "(drop %lld ms)\n",
                made.ms, made.made, made.readBack, made.worstLateMs, made.dropMs);
    std::printf("next start (read back):%6lld ms  made %d, read back %d, loop late at most %lld ms "
                "(drop %lld ms)\n",
                read.ms, read.made, read.readBack, read.worstLateMs, read.dropMs);
    std::printf("ratio made / read back: %.1f\n", read.ms > 0 ? double(made.ms) / read.ms : 0.0);
    return 0;
}
