#include "convert/output/FileDates.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path nativePath(const QString &Path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(Path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(Path).toStdString());
#endif
}

} // namespace

bool KeepModificationTime(const QString &Source, const QString &Output)
{
    // std::filesystem keeps the nanoseconds that QFileDevice::setFileTime would round to
    // milliseconds.
    std::error_code error;
    const auto time = std::filesystem::last_write_time(nativePath(Source), error);
    if (error)
        return false;
    std::filesystem::last_write_time(nativePath(Output), time, error);
    return !error;
}
