#include "update/UpdateRequest.h"

#include "translate/Translate.h"

#include <QDate>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSettings>
#include <QTime>
#include <QTimer>

#include <memory>

#define PICTRAIL_STRINGIFY2(x) #x
#define PICTRAIL_STRINGIFY(x) PICTRAIL_STRINGIFY2(x)

namespace {

constexpr int TransferTimeoutMs = 60 * 1000;

// A host setting is pasted into a URL, so it may only name a host and a port: anything that
// would add a path, a query, user information or a second URL is refused.
bool IsPlainHost(const QString &Host)
{
    if (Host.isEmpty())
        return false;
    for (const QChar c : Host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('@'))
            return false;
    }
    return true;
}

QString HostSetting(const QString &Key, const char *BuildDefault)
{
    const QSettings store(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
    // A stored value wins, even an empty one: that is how a user switches the service off.
    if (store.contains(Key))
        return store.value(Key).toString().trimmed();
    return QString::fromUtf8(BuildDefault).trimmed();
}

QString HexPart(quint32 Value, int Digits)
{
    return QStringLiteral("%1").arg(Value, Digits, 16, QLatin1Char('0')).toUpper();
}

// A network error that came with an HTTP status line still is an answer (an error page), unless
// the transfer itself broke: transport, TLS, time-out, redirect and decoding failures.
bool IsAnswer(const QNetworkReply &Reply)
{
    if (!Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = Reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    if (error < QNetworkReply::ContentAccessDenied)
        return false; // connection, TLS, time-out, cancel, redirect and proxy errors
    return error != QNetworkReply::ProtocolFailure && error != QNetworkReply::ProtocolUnknownError;
}

} // namespace

QString UpdateHost()
{
    return HostSetting(QStringLiteral("update_host"), PICTRAIL_UPDATE_HOST);
}

QString LinkHost()
{
    return HostSetting(QStringLiteral("link_host"), PICTRAIL_LINK_HOST);
}

QUrl UpdateServiceUrl()
{
    const QString host = UpdateHost();
    if (!IsPlainHost(host))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/api.init.php"));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url;
}

QString UpdateUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
}

QString UpdateDebugFlag()
{
#ifdef PICTRAIL_LEAK_CHECK
    return QStringLiteral("true");
#else
    return QStringLiteral("false");
#endif
}

bool RequestUpdateInfo(const HeaderList &Headers, QString &Reply, const std::atomic_bool *Stop)
{
    const QUrl url = UpdateServiceUrl();
    if (url.isEmpty() || (Stop && Stop->load()))
        return false;

    // Made on the calling thread and gone with this call, so any thread may send a request.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, UpdateUserAgent());
    for (const auto &[name, value] : Headers) {
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull())
            bytes = QByteArray(""); // a null value would drop the header; an empty one is sent
        request.setRawHeader(name.toLatin1(), bytes);
    }
    request.setTransferTimeout(TransferTimeoutMs);

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    if (Stop) {
        // A window closing while a request hangs must not wait out the time-out.
        QObject::connect(&stopPoll, &QTimer::timeout, reply.get(), [&] {
            if (Stop->load())
                reply->abort();
        });
        stopPoll.start(10);
    }
    if (!reply->isFinished())
        loop.exec();
    stopPoll.stop();

    if (!IsAnswer(*reply))
        return false;
    Reply = QString::fromUtf8(reply->readAll());
    return true;
}

QString MakeInstallId()
{
    QRandomGenerator *random = QRandomGenerator::global();
    const QLocale c = QLocale::c();
    QString id = HexPart(random->bounded(quint32(0x7FFFFFFF)), 8);
    id += c.toString(QDate::currentDate(), QStringLiteral("yyMMdd"));
    id += HexPart(random->bounded(quint32(0xFFFF)), 4);
    id += c.toString(QTime::currentTime(), QStringLiteral("HHmmss"));
    id += HexPart(random->bounded(quint32(0x7FFFFFFF)), 8);
    return id;
}

QString GetInstallId()
{
    QSettings store(QStringLiteral("Vantorel"));
    if (store.status() != QSettings::NoError)
        return {};
    const QString key = QStringLiteral("VUID");
    if (!store.contains(key)) {
        store.setValue(key, MakeInstallId());
        store.sync();
        if (store.status() != QSettings::NoError)
            return {};
    }
    const QVariant value = store.value(key);
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString();
}

QString FormatVersionText(const QString &Format, const int *Parts)
{
    if (!Parts)
        return QStringLiteral("0.0.0.0");
    QString result;
    int next = 0;
    for (qsizetype i = 0; i < Format.size(); ++i) {
        if (next < 4 && Format.at(i) == QLatin1Char('%') && i + 1 < Format.size() &&
            Format.at(i + 1) == QLatin1Char('d')) {
            result += QString::number(Parts[next++]);
            ++i;
        } else {
            result += Format.at(i);
        }
    }
    return result;
}

QString GetVersionText(const QString &Format)
{
#ifdef PICTRAIL_VERSION_MAJOR
    // CMake leaves the defines empty when project() names no version, and the tweak part empty
    // for a three-part version.
    const char *texts[4] = {
        PICTRAIL_STRINGIFY(PICTRAIL_VERSION_MAJOR), PICTRAIL_STRINGIFY(PICTRAIL_VERSION_MINOR),
        PICTRAIL_STRINGIFY(PICTRAIL_VERSION_PATCH), PICTRAIL_STRINGIFY(PICTRAIL_VERSION_TWEAK)};
    if (texts[0][0] == '\0')
        return FormatVersionText(Format, nullptr);
    int parts[4];
    for (int i = 0; i < 4; ++i)
        parts[i] = QByteArray(texts[i]).toInt() & 0xFFFF;
    return FormatVersionText(Format, parts);
#else
    return FormatVersionText(Format, nullptr);
#endif
}

HeaderList MakeCheckHeaders()
{
    return {{QStringLiteral("User-Version"), GetVersionText(QStringLiteral("%d.%d.%d.%d"))},
            {QStringLiteral("User-Language"), CurrentLanguage()},
            {QStringLiteral("User-Debug"), UpdateDebugFlag()},
            {QStringLiteral("User-Union"), GetInstallId()}};
}

HeaderList MakeHoldHeaders()
{
    return {{QStringLiteral("User-Version"), GetVersionText(QStringLiteral("%d.%d.%d.%d"))},
            {QStringLiteral("User-Command"), QStringLiteral("hold")}};
}
