#include "update/Strings.h"

namespace {

// Only a-z are folded: the service's keys are ASCII, and folding other letters could change
// the length of the text and so the positions shared between the copy and the original.
QString AsciiUpper(const QString &Text)
{
    QString result = Text;
    for (QChar &c : result) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return result;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString ExtractBetween(const QString &Text, const QString &StartMarker, const QString &EndMarker)
{
    return FindBetween(Text, StartMarker, EndMarker, 1);
}

QString FindBetween(const QString &Text, const QString &StartMarker, const QString &EndMarker,
                    int From)
{
    QString search = AsciiUpper(Text);
    const QString start = AsciiUpper(StartMarker);
    const QString end = AsciiUpper(EndMarker);

    if (end == QLatin1String("\"") || end == QLatin1String("'")) {
        // Turning backslash-quote into two backslashes keeps the length, so positions found in
        // the copy still point at the same characters of the original.
        const QString escaped = QLatin1Char('\\') + end;
        const QString hidden = QStringLiteral("\\\\");
        for (qsizetype i = search.indexOf(escaped); i >= 0; i = search.indexOf(escaped, i + 2))
            search.replace(i, 2, hidden);
    }

    qsizetype contentStart = 0;
    if (!start.isEmpty()) {
        const qsizetype found = search.indexOf(start, qMax(From, 1) - 1);
        if (found < 0)
            return {};
        contentStart = found + start.size();
    }

    qsizetype contentEnd = Text.size();
    if (!end.isEmpty()) {
        contentEnd = search.indexOf(end, contentStart);
        if (contentEnd < 0)
            return {};
    }
    return Text.mid(contentStart, contentEnd - contentStart);
}

QString JsonUnescape(const QString &Text)
{
    QString result;
    result.reserve(Text.size());
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text.at(i++);
        if (c != QLatin1Char('\\')) {
            result.append(c);
            continue;
        }
        if (i >= n)
            break; // a trailing backslash yields nothing
        const QChar e = Text.at(i++);
        switch (e.unicode()) {
        case '"':
            result.append(QLatin1Char('"'));
            break;
        case '\'':
            result.append(QLatin1Char('\''));
            break;
        case '/':
            result.append(QLatin1Char('/'));
            break;
        case '\\':
            result.append(QLatin1Char('\\'));
            break;
        case 'b':
            result.append(QChar(0x08));
            break;
        case 'f':
            result.append(QChar(0x0C));
            break;
        case 'n':
            result.append(QChar(0x0A));
            break;
        case 'r':
            result.append(QChar(0x0D));
            break;
        case 't':
            result.append(QChar(0x09));
            break;
        case 'u': {
            // Up to four characters, fewer at the end of the text. Each escape is one UTF-16
            // code unit, so two escapes spelling a surrogate pair join into one character.
            const qsizetype count = qMin<qsizetype>(4, n - i);
            int value = 0;
            bool valid = count > 0;
            for (qsizetype k = 0; k < count && valid; ++k) {
                const int digit = HexDigit(Text.at(i + k));
                valid = digit >= 0;
                value = value * 16 + digit;
            }
            if (valid)
                result.append(QChar(char16_t(value)));
            i += count;
            break;
        }
        default:
            break; // an unknown escape drops both characters
        }
    }
    return result;
}

bool IsWebLink(const QString &Text)
{
    // Only ASCII case: Qt's own case-insensitive compare would also fold letters such as the
    // long s (U+017F) into "s".
    const QString head = AsciiUpper(Text.left(8));
    return head.startsWith(QLatin1String("HTTP://")) || head.startsWith(QLatin1String("HTTPS://"));
}
