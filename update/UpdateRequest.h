#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>

// The request to the update service and the values it carries. No widgets: usable from any
// thread.

using HeaderList = QList<QPair<QString, QString>>;

// One HTTPS GET of "/api.init.php" on UpdateHost(), with the program's user agent and Headers
// set in order. True when any HTTP answer arrived (an error status too); Reply is then its body
// decoded as UTF-8. Connection, TLS (certificates are always verified), time-out and other
// transport errors return false and leave Reply unchanged. Without a usable host no request is
// made. When Stop is given and becomes true, the transfer is abandoned and false returned.
bool RequestUpdateInfo(const HeaderList &Headers, QString &Reply,
                       const std::atomic_bool *Stop = nullptr);

// The identifier of this installation, value "VUID" under the organisation "Vantorel"; created
// with MakeInstallId() when missing. Empty on any error, or when the stored value is not a text.
// A stored value is returned as it is, whatever its form.
QString GetInstallId();
// A new 32-character identifier: 8 hex digits, "yymmdd", 4 hex digits, "hhnnss", 8 hex digits.
QString MakeInstallId();

// The program's version, compiled in, through Format: each "%d" takes the next of the four
// numbers (major, minor, release, build). "0.0.0.0" when the build names no version.
QString GetVersionText(const QString &Format);
// The formatting behind GetVersionText. Parts == nullptr stands for a build without a version.
QString FormatVersionText(const QString &Format, const int *Parts);

// Hosts (name, optionally ":port"): the settings values "update_host" / "link_host" of the
// program's store when set, else the build's defaults.
QString UpdateHost();
QString LinkHost();
// https://<UpdateHost()>/api.init.php, or an empty URL when the host is missing or is not a
// plain host[:port].
QUrl UpdateServiceUrl();

// The user agent of both requests to the update service.
QString UpdateUserAgent();
// "true" in diagnostic builds that report leaks at exit, else "false".
QString UpdateDebugFlag();
// Headers of the check: User-Version, User-Language, User-Debug, User-Union (reads, and may
// create, the installation identifier).
HeaderList MakeCheckHeaders();
// Headers of the acknowledgement sent when the user ticks "hold": User-Version, User-Command.
HeaderList MakeHoldHeaders();
