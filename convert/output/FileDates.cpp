#include "convert/output/FileDates.h"

#include "convert/output/PathText.h"

#include <filesystem>
#include <system_error>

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
