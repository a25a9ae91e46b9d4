/*
 * Builds the progress text of a run, extending the average time per finished file over the files
 * left.
 */
#include "app/ProgressText.h"

#include "app/MainWindow.h"
#include "app/RunPanel.h"
#include "translate/Translate.h"

#include <cmath>

QString ClockText(qint64 Ms)
{
    // Rounds part seconds up: 1 ms reads 0:01 and 6200 ms reads 0:07. Negative input reads 0:00.
    const qint64 seconds = std::max<qint64>(0, (Ms + 999) / 1000);
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString ProgressText(int Finished, int Total, qint64 ElapsedMs)
{
    if (Finished <= 0 || Finished >= Total || ElapsedMs <= 0)
        return FormatCounts(Translate(QStringLiteral("%s / %s 파일")), {Finished, Total});
    // With 3 of 12 files done in 30000 ms, 10000 ms each for 9 more gives 90000, shown as 1:30.
    const qint64 left = qint64(std::llround(double(ElapsedMs) / Finished * (Total - Finished)));
    const QString text =
        FormatCounts(Translate(QStringLiteral("%s / %s 파일 · 남은 시간 %s")), {Finished, Total});
    // The last slot takes the clock, which FormatCounts (numbers only) leaves open.
    return FormatCaption(text, ClockText(left));
}
