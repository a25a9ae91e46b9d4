/*
 * Copies or edits the options under one non-recursive mutex, so change must not call back into
 * this object.
 */
#include "convert/output/ConversionSettings.h"

#include <QMutexLocker>

ConversionSettings SharedConversionSettings::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void SharedConversionSettings::update(const std::function<void(ConversionSettings &)> &change)
{
    QMutexLocker lock(&m_mutex);
    change(m_settings);
}
