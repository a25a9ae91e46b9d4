#include "convert/tools/GhostscriptText.h"

#include <QRegularExpression>
#include <QStringList>

QString GhostscriptFileMessages(const QString &Output)
{
    // The banner, "Processing pages 2 through 2." and "Page 2"; a font it loads for one the file
    // names without embedding it ("Loading font Helvetica (or substitute) from ..."). A subset
    // font ("EBTLHY+Times-Bold") is embedded by definition: a substitute for it means its data
    // could not be read, and that line stays.
    static const QRegularExpression progress(
        QStringLiteral("^(GPL )?Ghostscript \\d+\\.\\d+\\.\\d+ \\(\\d{4}-\\d\\d-\\d\\d\\)$|"
                       "^Copyright \\(C\\) \\d{4} Artifex Software|"
                       "^This software is supplied under the GNU AGPL|"
                       "^see the file COPYING for details\\.$|"
                       "^Processing pages \\d+ through \\d+\\.$|^Page \\d+$|"
                       "^Loading font (?![A-Z]{6}\\+)\\S+ \\(or substitute\\) from "));
    QStringList kept;
    for (const QString &line : Output.split(QLatin1Char('\n'))) {
        if (!progress.match(line.trimmed()).hasMatch())
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}
