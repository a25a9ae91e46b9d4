#include "list/SizeText.h"

#include <QtMath>

#include <cmath>

QString SizeText(qint64 Bytes, const QLocale &Locale)
{
    // Qt picks the unit; the decimals follow the figure, so a size never reads longer than
    // "38.2 MB" or "310 KB".
    const quint64 magnitude = quint64(Bytes < 0 ? -Bytes : Bytes);
    int decimals = 0;
    if (magnitude >= 1024) {
        const int power = (63 - qCountLeadingZeroBits(magnitude)) / 10;
        const double scaled = double(magnitude) / std::pow(1024.0, power);
        decimals = scaled < 99.95 ? 1 : 0;
    }
    return Locale.formattedDataSize(Bytes, decimals, QLocale::DataSizeTraditionalFormat);
}

qint64 SizeChangePercent(qint64 InputBytes, qint64 OutputBytes)
{
    return qRound64(double(OutputBytes - InputBytes) * 100.0 / double(InputBytes));
}

QString SizeChangeText(qint64 InputBytes, qint64 OutputBytes, const QLocale &Locale)
{
    QString text =
        SizeText(InputBytes, Locale) + QStringLiteral(" → ") + SizeText(OutputBytes, Locale);
    if (InputBytes <= 0)
        return text;
    const qint64 percent = SizeChangePercent(InputBytes, OutputBytes);
    // A true minus sign, and a plus for a file that grew: the sign is the news.
    QString sign;
    if (percent < 0)
        sign = QString(QChar(0x2212));
    else if (percent > 0)
        sign = QStringLiteral("+");
    return text + QStringLiteral(" (") + sign + Locale.toString(qAbs(percent)) +
           QStringLiteral(" %)");
}
