#include "convert/output/TargetFormats.h"

const QStringList &TargetFormats()
{
    static const QStringList formats{QStringLiteral("JPG"),  QStringLiteral("PNG"),
                                     QStringLiteral("GIF"),  QStringLiteral("WEBP"),
                                     QStringLiteral("TIFF"), QStringLiteral("AVIF"),
                                     QStringLiteral("JXL")};
    return formats;
}

bool IsTargetFormat(const QString &Name)
{
    return TargetFormats().contains(Name, Qt::CaseInsensitive);
}
