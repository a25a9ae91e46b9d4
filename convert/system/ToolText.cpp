/*
 * Cuts a tool's console text down to a few lines, from its start or its end.
 */
#include "convert/system/ToolText.h"

#include <QStringList>

QString ToolMessage(const QString &Output)
{
    constexpr int maxLines = 3;
    constexpr int maxLength = 400;
    QStringList lines;
    for (const QString &line : Output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        lines.append(trimmed);
        if (lines.size() == maxLines)
            break;
    }
    QString message = lines.join(QLatin1Char('\n'));
    // The dots count towards the limit: 500 characters become 397 plus three, exactly 400.
    if (message.size() > maxLength)
        message = message.left(maxLength - 3) + QStringLiteral("...");
    return message;
}

QString lastLines(const QString &Output, int Count)
{
    QStringList lines = Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Five lines with Count 3 keep those from index 2 on; lines of only spaces count too.
    if (lines.size() > Count)
        lines = lines.mid(lines.size() - Count);
    return lines.join(QLatin1Char('\n'));
}
