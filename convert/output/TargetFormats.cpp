/*
 * Answers questions about an output format by its name, each from its own list, so a new format
 * must go into every list that applies.
 */
#include "convert/output/TargetFormats.h"

#include <initializer_list>

const QStringList &TargetFormats()
{
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const QStringList formats{QStringLiteral("JPG"),  QStringLiteral("PNG"),
                                     QStringLiteral("GIF"),  QStringLiteral("WEBP"),
                                     QStringLiteral("TIFF"), QStringLiteral("AVIF"),
                                     QStringLiteral("JXL")};
    return formats;
}

bool IsTargetFormat(const QString &Name)
{
    // Whole names in either case: "jpg" matches, "JPEG" does not.
    return TargetFormats().contains(Name, Qt::CaseInsensitive);
}

namespace {

bool OneOf(const QString &Name, std::initializer_list<QLatin1String> Names)
{
    for (const QLatin1String &candidate : Names)
        if (Name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool UsesQuality(const QString &Name)
{
    return OneOf(Name, {QLatin1String("JPG"), QLatin1String("WEBP"), QLatin1String("AVIF"),
                        QLatin1String("JXL")});
}

// JXL uses quality but is not listed here, so HasSizeLimit is false for it whatever MaxBytes says.
bool TakesSizeLimit(const QString &Name)
{
    return OneOf(Name, {QLatin1String("JPG"), QLatin1String("WEBP"), QLatin1String("AVIF")});
}
