#include "app/Thumbnails.h"

#include "convert/input/RasterExtent.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Thumbnails {

namespace {

const QString uriKey = QStringLiteral("Thumb::URI");
const QString mtimeKey = QStringLiteral("Thumb::MTime");

qint64 modifiedSeconds(const QFileInfo &Info)
{
    return Info.lastModified().toSecsSinceEpoch();
}

QImage fitNormal(const QImage &Image)
{
    if (Image.width() <= NormalSize && Image.height() <= NormalSize)
        return Image;
    return Image.scaled(NormalSize, NormalSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString CacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails/normal/");
}

QByteArray FileUri(const QString &AbsolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = QFile::encodeName(AbsolutePath);
    QByteArray uri = "file://";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || std::strchr("-_.!~*'()/:@&=+$,", u);
        if (plain && u != 0) {
            uri.append(c);
        } else {
            uri.append('%');
            uri.append(hex[u >> 4]);
            uri.append(hex[u & 15]);
        }
    }
    return uri;
}

QString CachePath(const QString &AbsolutePath)
{
    const QByteArray md5 =
        QCryptographicHash::hash(FileUri(AbsolutePath), QCryptographicHash::Md5).toHex();
    return CacheFolder() + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage ReadCached(const QString &AbsolutePath)
{
    const QFileInfo source(AbsolutePath);
    if (!source.isFile())
        return {};
    QImageReader reader(CachePath(AbsolutePath), "png");
    // Anyone may write in the cache: what is read from it is bounded as any picture is.
    reader.setAllocationLimit(8);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 2 * NormalSize || size.height() > 2 * NormalSize)
        return {};
    // Qt's reader takes the keys' "::" apart before a picture is read; the picture keeps them.
    const QImage image = reader.read();
    if (image.isNull() || image.text(uriKey) != QString::fromLatin1(FileUri(AbsolutePath)) ||
        image.text(mtimeKey) != QString::number(modifiedSeconds(source)))
        return {};
    return image.isNull() ? QImage() : fitNormal(image);
}

bool WriteCached(const QString &AbsolutePath, const QImage &Thumb)
{
    const QFileInfo source(AbsolutePath);
    if (Thumb.isNull() || !source.isFile())
        return false;
    const QString folder = CacheFolder();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        // The thumbnails show what the user's files hold: for the user's eyes only.
        for (const QString &dir :
             {folder, QFileInfo(folder + QStringLiteral("..")).absoluteFilePath()})
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }
    QImage image = fitNormal(Thumb);
    image.setText(uriKey, QString::fromLatin1(FileUri(AbsolutePath)));
    image.setText(mtimeKey, QString::number(modifiedSeconds(source)));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(source.size()));
    image.setText(QStringLiteral("Software"), QStringLiteral("Pictrail"));
    // QSaveFile writes beside the final name and renames it into place on commit.
    const QString path = CachePath(AbsolutePath);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool DecodesType(const QString &Type)
{
    static const QStringList types{QStringLiteral("JPG"), QStringLiteral("PNG"),
                                   QStringLiteral("GIF"), QStringLiteral("BMP"),
                                   QStringLiteral("WEBP")};
    return types.contains(Type);
}

QImage Make(const QString &AbsolutePath, const QString &Type, QString *Why)
{
    const auto refuse = [Why](const char *Reason) {
        if (Why)
            *Why = QString::fromLatin1(Reason);
        return QImage();
    };
    if (!DecodesType(Type))
        return refuse("not decoded for a thumbnail");
    const QFileInfo info(AbsolutePath);
    // Opening a pipe or a device would wait or read for ever.
    if (!info.isFile())
        return refuse("not a regular file");
    if (info.size() > MaxFileBytes)
        return refuse("file too large for a thumbnail");
    // The header says how large the picture is before a pixel is decoded.
    const InputExtent extent = ReadRasterExtent(AbsolutePath);
    if (!extent.Known || extent.Width <= 0 || extent.Height <= 0)
        return refuse("header not readable");
    const bool jpeg = Type == QLatin1String("JPG");
    if (extent.Width * extent.Height > (jpeg ? MaxJpegPixels : MaxPixels))
        return refuse("picture too large for a thumbnail");
    QImageReader reader(AbsolutePath,
                        Type == QLatin1String("JPG") ? "jpeg" : Type.toLower().toLatin1());
    reader.setAutoTransform(true);
    // Whatever the header said, no decode here may take more than this.
    reader.setAllocationLimit(jpeg ? 128 : 192);
    const QSize size = reader.size();
    if (!size.isValid() ||
        qint64(size.width()) * size.height() > (jpeg ? MaxJpegPixels : MaxPixels))
        return refuse("picture too large for a thumbnail");
    // A JPEG decodes straight at the smaller size; the others decode whole, then scale.
    if (jpeg && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        QSize scaled = size.scaled(NormalSize, NormalSize, Qt::KeepAspectRatio);
        if (size.width() > NormalSize || size.height() > NormalSize)
            reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return refuse("does not decode");
    return fitNormal(image);
}

Result Get(const QString &AbsolutePath, const QString &Type)
{
    // The cache folder's own files are thumbnails already.
    if (AbsolutePath.startsWith(QFileInfo(CacheFolder()).absolutePath() + QLatin1Char('/')))
        return {};
    QImage cached = ReadCached(AbsolutePath);
    if (!cached.isNull())
        return {cached, Source::Cache};
    QImage made = Make(AbsolutePath, Type);
    if (made.isNull())
        return {};
    WriteCached(AbsolutePath, made);
    return {made, Source::Made};
}

} // namespace Thumbnails

namespace {

// A damaged picture makes the decoders complain through Qt's messages; for a thumbnail that only
// means a plain icon, so what the pool's threads say while they decode goes nowhere.
thread_local bool t_decoding = false;
QtMessageHandler g_previousHandler = nullptr;

void quietWhileDecoding(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
{
    if (t_decoding && Type != QtFatalMsg)
        return;
    if (g_previousHandler)
        g_previousHandler(Type, Context, Text);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Text)));
}

struct DecodingScope
{
    DecodingScope() { t_decoding = true; }
    ~DecodingScope() { t_decoding = false; }
};

void prepareDecoders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_previousHandler = qInstallMessageHandler(quietWhileDecoding);
    // The image plugins load on this thread, the application's, before a pool thread asks for
    // one: a plugin made on a passing thread would belong to it.
    for (const char *format : {"jpeg", "png", "gif", "bmp", "webp"}) {
        QBuffer empty;
        QImageReader reader(&empty, format);
        reader.canRead();
    }
}

} // namespace

ThumbnailQueue::ThumbnailQueue(QObject *parent)
    : ThumbnailSource(parent)
    , m_shared(std::make_shared<Shared>())
{
    prepareDecoders();
    // A few at once: the window stays the first user of the machine while a large drop is shown.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    m_collect.setInterval(25);
    connect(&m_collect, &QTimer::timeout, this, &ThumbnailQueue::collect);
}

ThumbnailQueue::~ThumbnailQueue()
{
    m_shared->cancelled = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailQueue::request(const void *Key, const QString &AbsolutePath, const QString &Type)
{
    ++m_pending;
    std::shared_ptr<Shared> shared = m_shared;
    m_pool.start([shared, Key, AbsolutePath, Type] {
        ThumbnailDone done{Key, AbsolutePath, {}, false};
        Thumbnails::Source source = Thumbnails::Source::None;
        if (!shared->cancelled) {
            const DecodingScope quiet;
            Thumbnails::Result result = Thumbnails::Get(AbsolutePath, Type);
            done.image = std::move(result.image);
            source = result.source;
        }
        done.fromCache = source == Thumbnails::Source::Cache;
        // Made or read back, as the counts tell them apart; none counts as neither.
        if (source == Thumbnails::Source::None)
            done.image = QImage();
        const QMutexLocker locker(&shared->lock);
        shared->done.append(std::move(done));
    });
    if (!m_collect.isActive())
        m_collect.start();
}

void ThumbnailQueue::cancelPending()
{
    // What the pool never started is dropped; what is in the making reports to the old state,
    // which nobody reads any more, so nothing here waits for it.
    m_shared->cancelled = true;
    m_pool.clear();
    m_shared = std::make_shared<Shared>();
    m_pending = 0;
    m_collect.stop();
}

void ThumbnailQueue::collect()
{
    // A few hundred at a time: thumbnails read back from the cache come faster than the list
    // can show thousands at once without the window stalling.
    constexpr qsizetype batch = 200;
    QList<ThumbnailDone> results;
    {
        const QMutexLocker locker(&m_shared->lock);
        if (m_shared->done.size() <= batch) {
            results.swap(m_shared->done);
        } else {
            results = m_shared->done.mid(0, batch);
            m_shared->done.remove(0, batch);
        }
    }
    if (m_pending <= int(results.size()))
        m_collect.stop();
    m_pending = std::max(0, m_pending - int(results.size()));
    for (const ThumbnailDone &done : std::as_const(results)) {
        if (done.image.isNull())
            continue;
        if (done.fromCache)
            ++m_readBack;
        else
            ++m_made;
    }
    if (!results.isEmpty())
        emit ready(results);
}
