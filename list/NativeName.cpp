/*
 * Turns path bytes into a QString and back, and words the reasons for paths that cannot be opened.
 * Decoding leaves a fully valid name to Qt and goes through it sequence by sequence only after
 * that fails; encoding likewise splits a path only when it holds an escape. Both directions, the
 * validity check and the display text share one idea of an escape, so they must change together.
 */
#include "list/NativeName.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <climits>
#endif

namespace {

// Added to the byte itself: 0xE9 becomes U+DCE9. Bytes below 0x80 are always valid, so escapes
// start at U+DC80.
constexpr char16_t kEscapeBase = 0xDC00;

// An escaped byte: a low surrogate in the escape range that is not the second half of a pair.
bool isEscapeAt(const QString &Path, qsizetype At)
{
    const char16_t c = Path.at(At).unicode();
    // A real pair can end in this range: U+1F480 is D83D DC80, and its second half must not be
    // taken for byte 0x80.
    return c >= 0xDC80 && c <= 0xDCFF && !(At > 0 && Path.at(At - 1).isHighSurrogate());
}

// The length of the valid UTF-8 sequence at At, or 0 when the byte there starts none.
qsizetype validSequence(const QByteArray &Bytes, qsizetype At)
{
    const auto byte = [&](qsizetype i) { return quint8(Bytes[i]); };
    const quint8 lead = byte(At);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint32 lowest = 0;
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so neither
    // is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (At + length > Bytes.size())
        return 0;
    // Keeps the lead's payload bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    quint32 code = lead & (0x7F >> length);
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(At + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(At + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no valid UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QString DecodeNativePath(const QByteArray &Native)
{
    // Stateless makes a sequence cut off at the end an error instead of input still awaited.
    QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString plain = check.decode(Native);
    if (!check.hasError())
        return plain;
    QString path;
    path.reserve(Native.size());
    qsizetype at = 0;
    while (at < Native.size()) {
        const qsizetype length = validSequence(Native, at);
        if (length == 0) {
            // Only one byte is consumed, so valid text right after it survives: 61 E9 62 becomes
            // a, U+DCE9, b.
            path.append(QChar(char16_t(kEscapeBase + quint8(Native[at]))));
            ++at;
        } else {
            path.append(QString::fromUtf8(Native.constData() + at, length));
            at += length;
        }
    }
    return path;
}

QByteArray EncodeNativePath(const QString &Path)
{
    if (!HasInvalidNameBytes(Path))
        return QFile::encodeName(Path);
    QByteArray bytes;
    bytes.reserve(Path.size());
    qsizetype start = 0;
    // Runs one step past the end to flush the text after the last escape.
    for (qsizetype i = 0; i <= Path.size(); ++i) {
        if (i < Path.size() && !isEscapeAt(Path, i))
            continue;
        bytes += Path.mid(start, i - start).toUtf8();
        if (i < Path.size())
            bytes += char(Path.at(i).unicode() - kEscapeBase);
        start = i + 1;
    }
    return bytes;
}

bool HasInvalidNameBytes(const QString &Path)
{
    for (qsizetype i = 0; i < Path.size(); ++i) {
        if (isEscapeAt(Path, i))
            return true;
    }
    return false;
}

QString InvalidNameReason()
{
    return QStringLiteral("file name is not valid UTF-8; rename it");
}

namespace {

qsizetype absolutePathBytes(const QString &Path)
{
    const QString absolute =
        QDir::isAbsolutePath(Path) ? Path : QDir::currentPath() + QLatin1Char('/') + Path;
    // Counts encoded bytes, not QChars: a euro sign counts three.
    return EncodeNativePath(absolute).size();
}

#ifdef Q_OS_UNIX
constexpr qsizetype kMaxPathBytes = PATH_MAX - 1; // the limit counts the closing NUL
#else
constexpr qsizetype kMaxPathBytes = 32766;
#endif

} // namespace

bool IsPathTooLong(const QString &Path)
{
    return absolutePathBytes(Path) > kMaxPathBytes;
}

QString PathTooLongReason(const QString &Path)
{
    return QStringLiteral("path too long: %1 bytes (the system opens paths of up to %2)")
        .arg(absolutePathBytes(Path))
        .arg(kMaxPathBytes);
}

QString EscapedPathText(const QString &Path)
{
    if (!HasInvalidNameBytes(Path))
        return Path;
    QString text;
    // An escape grows from one character to four, so the spare 16 covers five before the text must
    // reallocate.
    text.reserve(Path.size() + 16);
    for (qsizetype i = 0; i < Path.size(); ++i) {
        const QChar c = Path.at(i);
        if (isEscapeAt(Path, i))
            text += QStringLiteral("\\x%1").arg(c.unicode() - kEscapeBase, 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            text += QStringLiteral("\\\\");
        else
            text += c;
    }
    return text;
}
