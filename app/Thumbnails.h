#pragma once

#include "list/ThumbnailSource.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

// Thumbnails as the desktop's file managers keep them (the freedesktop Thumbnail Managing
// Standard): a PNG of at most 128 pixels a side in $XDG_CACHE_HOME/thumbnails/normal, named by the
// MD5 of the file's URI, holding that URI and the file's modification time in its text chunks.
// A thumbnail made here is one a file manager can use, and the other way round.
namespace Thumbnails {

inline constexpr int NormalSize = 128;

// "$XDG_CACHE_HOME/thumbnails/normal/" (~/.cache when XDG_CACHE_HOME is unset), with a final '/'.
QString CacheFolder();
// The file's URI as GLib writes it (what the file managers hash): "file://" and the absolute
// path's bytes, escaped but for letters, digits and "-_.!~*'()/:@&=+$,".
QByteArray FileUri(const QString &AbsolutePath);
// Where the thumbnail of AbsolutePath is, or would be, kept.
QString CachePath(const QString &AbsolutePath);

// The kept thumbnail of AbsolutePath when it is there, sound, at most NormalSize a side and made
// of the file as it is now (same URI, same modification time); else a null image.
QImage ReadCached(const QString &AbsolutePath);
// Keeps Thumb as the thumbnail of AbsolutePath: written under a temporary name in the cache
// folder, then renamed over the final one, so a reader never sees half a file.
bool WriteCached(const QString &AbsolutePath, const QImage &Thumb);

// Types decoded here for a thumbnail: the ones whose headers this program reads itself, so their
// size is known before a pixel is decoded (see Make).
bool DecodesType(const QString &Type);
// A thumbnail of at most NormalSize a side, decoded in this process, or a null image with the
// reason in *Why: a type not in DecodesType, a file that is not a regular file, a header that
// cannot be read or claims more pixels than a thumbnail may cost, a file that does not decode.
QImage Make(const QString &AbsolutePath, const QString &Type, QString *Why = nullptr);
// Pixels a picture may claim before it gets a plain icon instead of a thumbnail: far below the
// conversion's limits, since the thumbnails of a large drop decode several at once inside the
// window's process. A JPEG decodes at an eighth of its size, so it may claim more.
inline constexpr qint64 MaxPixels = 40000000;
inline constexpr qint64 MaxJpegPixels = 128000000;
inline constexpr qint64 MaxFileBytes = qint64(256) << 20;

enum class Source { None, Cache, Made };
struct Result
{
    QImage image; // null: none (see Make); the list shows a plain icon
    Source source = Source::None;
};
// The kept thumbnail, else a new one, which is then kept.
Result Get(const QString &AbsolutePath, const QString &Type);

} // namespace Thumbnails

// The window's thumbnail source: thumbnails from the cache or made on a pool of its own, never on
// the thread that asks: request() only queues. Results come back on the owner's thread, a batch
// at a time, through ready(). Destroying the queue drops what is still queued and waits for the
// few thumbnails in the making.
class ThumbnailQueue : public ThumbnailSource
{
    Q_OBJECT
public:
    explicit ThumbnailQueue(QObject *parent = nullptr);
    ~ThumbnailQueue() override;

    bool wants(const QString &Type) const override { return Thumbnails::DecodesType(Type); }
    void request(const void *Key, const QString &AbsolutePath, const QString &Type) override;
    // Drops every request not yet started; those in the making report to nobody.
    void cancelPending() override;
    // Requests not yet reported.
    int pending() const { return m_pending; }
    // Counts since the queue was made: thumbnails read back from the cache and made anew.
    int readBack() const { return m_readBack; }
    int made() const { return m_made; }

private:
    struct Shared
    {
        QMutex lock;
        QList<ThumbnailDone> done;
        std::atomic_bool cancelled{false};
    };
    void collect();

    QThreadPool m_pool;
    std::shared_ptr<Shared> m_shared;
    QTimer m_collect;
    int m_pending = 0;
    int m_readBack = 0;
    int m_made = 0;
};
