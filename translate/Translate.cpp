#include "translate/Translate.h"

#include <QFile>
#include <QLocale>
#include <QReadWriteLock>

namespace {

// Filled once at start-up, before any worker thread exists, and only read afterwards; the lock
// keeps a second load (tests, a repeated InitTranslation) from tearing a reader's copy.
QReadWriteLock g_lock;
QStringList g_table;
QString g_language;

const QString kTableResource = QStringLiteral(":/translate");

QString ReplaceLineBreaks(QString Text)
{
    // Only a carriage return, as the texts in the table expect; no line feed is added.
    return Text.replace(QLatin1String("\\n"), QStringLiteral("\r"));
}

QChar AsciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

// Letter case is ignored for A to Z only; every other character must match exactly.
bool SameTextIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// A table line is code "=" text; the code ends at the first "=". A line without "=" is neither.
bool SplitLine(const QString &Line, QStringView *Code, QStringView *Text)
{
    const qsizetype eq = Line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *Code = QStringView(Line).left(eq);
    *Text = QStringView(Line).mid(eq + 1);
    return true;
}

} // namespace

QStringList SplitTextTable(const QByteArray &Content)
{
    QByteArray bytes = Content;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

void LoadTextTable(const QString &Path)
{
    QStringList lines;
    QFile file(Path);
    if (file.open(QIODevice::ReadOnly))
        lines = SplitTextTable(file.readAll());
    QWriteLocker locker(&g_lock);
    g_table = lines;
}

QStringList TextTable()
{
    QReadLocker locker(&g_lock);
    return g_table;
}

QString CurrentLanguage()
{
    QReadLocker locker(&g_lock);
    return g_language;
}

void SetCurrentLanguage(const QString &Language)
{
    QWriteLocker locker(&g_lock);
    g_language = Language;
}

QString GetUserLanguage()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    // The two-letter code where the language has one, else the three-letter one.
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

void InitTranslation()
{
    LoadTextTable(kTableResource);
    SetCurrentLanguage(GetUserLanguage().left(2));
}

QString Translate(const QString &Text, const QString &Lang)
{
    const QString fallback = ReplaceLineBreaks(Text);
    if (Text.isEmpty())
        return fallback;

    QReadLocker locker(&g_lock);
    const QString lang = Lang.isEmpty() ? g_language : Lang;
    const QStringList &table = g_table;

    qsizetype found = -1;
    for (qsizetype i = 0; i < table.size(); ++i) {
        QStringView code, text;
        if (SplitLine(table.at(i), &code, &text) && SameTextIgnoringAsciiCase(text, Text)) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return fallback;

    qsizetype groupStart = found;
    while (groupStart > 0 && !table.at(groupStart - 1).isEmpty())
        --groupStart;

    for (const QString &wanted : {lang, QStringLiteral("en")}) {
        for (qsizetype i = groupStart; i < table.size() && !table.at(i).isEmpty(); ++i) {
            QStringView code, text;
            if (SplitLine(table.at(i), &code, &text) && code == wanted)
                return ReplaceLineBreaks(text.toString());
        }
    }
    return fallback;
}

void TranslateStrings(QStringList *List)
{
    if (!List)
        return;
    for (QString &line : *List)
        line = Translate(line);
}
