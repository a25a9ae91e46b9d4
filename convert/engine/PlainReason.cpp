#include "convert/engine/PlainReason.h"

#include "convert/system/ResourceLimits.h"
#include "translate/Translate.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool containsAny(const QString &Text, std::initializer_list<const char *> Needles)
{
    for (const char *needle : Needles) {
        if (Text.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString fill(QString Format, const QStringList &Values)
{
    qsizetype from = 0;
    for (const QString &value : Values) {
        const qsizetype slot = Format.indexOf(QLatin1String("%s"), from);
        if (slot < 0)
            break;
        Format.replace(slot, 2, value);
        from = slot + value.size();
    }
    return Format;
}

} // namespace

QString PlainReasonLine(const QString &Reason)
{
    // A password-protected PDF also "cannot be initialised", so it is asked about first.
    if (containsAny(Reason, {"requires a password", "is encrypted", "incorrect password",
                             "password required"}))
        return Translate(QStringLiteral("암호로 보호된 PDF입니다"));
    if (Reason.startsWith(QLatin1String("too many frames:")))
        return fill(Translate(QStringLiteral("프레임이나 페이지가 너무 많습니다 (최대 %s)")),
                    {QString::number(ResourceLimits::MaxFrames)});
    if (Reason.startsWith(QLatin1String("picture too large:")) ||
        containsAny(Reason, {"width or height exceeds limit", "exceeds limit",
                             "cache resources exhausted", "memory allocation failed"}))
        return fill(
            Translate(QStringLiteral("그림이 너무 큽니다 (한 변 최대 %s 픽셀, %s 메가픽셀)")),
            {QString::number(ResourceLimits::MaxSide),
             QString::number(ResourceLimits::MaxPixels / 1000000)});
    if (Reason == QLatin1String("unknown type") ||
        containsAny(Reason, {"no decode delegate", "not a known file format",
                             "is not a known image", "not a supported image"}))
        return Translate(QStringLiteral("그림 파일이 아닙니다"));
    // A file gone from its folder before its turn is not damaged: the reader's own words say
    // what happened, where the headline below would send the user looking at the file.
    if (containsAny(Reason, {"no such file or directory"}))
        return {};
    // What the readers say of a file that ends too soon or holds bytes that make no sense, and a
    // reader that died on such a file.
    if (containsAny(Reason, {"premature end",
                             "corrupt",
                             "truncated",
                             "damaged",
                             "incomplete",
                             "improper image header",
                             "insufficient image data",
                             "negative or zero image size",
                             "unexpected end",
                             "crc error",
                             "killed by signal",
                             "crashed",
                             "couldn't initialise file",
                             "no pages produced",
                             "no page produced",
                             "read error",
                             "no frames in",
                             "syntaxerror",
                             "unrecoverable error",
                             "no images defined",
                             "not enough image data",
                             "out of order read"}))
        return Translate(QStringLiteral("파일이 손상되었거나 불완전합니다"));
    return {};
}

QString WithoutHiddenNames(const QString &Reason, const QString &Title)
{
    QString text = Reason;
    // ".photo.pictrail-Ab12Cd.webp" is the output "photo.webp" before it took its name.
    static const QRegularExpression hidden(
        QStringLiteral("(^|[/\\s`'\"])\\.([^/\\n]*?)\\.pictrail-[A-Za-z0-9]{6}"));
    text.replace(hidden, QStringLiteral("\\1\\2"));
    // A file in a private folder stands for the source: its name says more than the folder's.
    static const QRegularExpression privatePath(QStringLiteral(
        "[^\\s`'\"]*/(?:job|pages|names|probe|worker|preview)-[A-Za-z0-9]{6}(?:/([^\\s`'\"]*))?"));
    QString out;
    qsizetype last = 0;
    for (auto it = privatePath.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        const QString inside = match.captured(1);
        out += !Title.isEmpty() ? Title : inside.section(QLatin1Char('/'), -1);
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString CleanToolText(const QString &Reason, const QString &Title)
{
    QString out = WithoutHiddenNames(Reason, Title);
    // Where in ImageMagick's sources the message came from helps nobody reading it here.
    static const QRegularExpression position(
        QStringLiteral(" @ (?:error|warning|fatal)/[^\\s]+/\\w+/\\d+\\.?"));
    out.replace(position, QString());
    QStringList lines;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !lines.contains(trimmed))
            lines.append(trimmed);
    }
    return lines.join(QLatin1Char('\n'));
}

QString PlainReason(const QString &Reason, const QString &Title)
{
    const QString tool = CleanToolText(Reason, Title);
    const QString plain = PlainReasonLine(Reason);
    if (plain.isEmpty())
        return tool;
    // "unknown type" says no more than the plain line does.
    if (tool.isEmpty() || Reason == QLatin1String("unknown type"))
        return plain;
    return plain + QLatin1Char('\n') + tool;
}
