/*
 * Locates the external tools and words the reason when a run of one fails. Each path is the folder
 * given at construction followed by a file name fixed at compile time for the platform; building a
 * path never looks at the disk. A missing tool is therefore noticed only after a run did not
 * start, when failTool checks whether the path exists.
 */
#include "convert/tools/ToolSet.h"

#include "convert/output/ConversionJob.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"

#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace {

#ifdef Q_OS_WIN
const QLatin1String kMagickName("magick.exe");
const QLatin1String kCjpegName("cjpeg.exe");
const QLatin1String kJpegtranName("jpegtran.exe");
const QLatin1String kGhostscriptName("gswin32c.exe");
const QLatin1String kAvifEncoderName("avifenc.exe");
const QLatin1String kJxlEncoderName("cjxl.exe");
const QLatin1String kJxlDecoderName("djxl.exe");
const QLatin1String kRawDeveloperName("dcraw_emu.exe");
const QLatin1String kRawIdentifyName("raw-identify.exe");
const QLatin1String kRawPreviewName("simple_dcraw.exe");
#else
const QLatin1String kMagickName("magick");
const QLatin1String kCjpegName("cjpeg");
const QLatin1String kJpegtranName("jpegtran");
const QLatin1String kGhostscriptName("gs");
const QLatin1String kAvifEncoderName("avifenc");
const QLatin1String kJxlEncoderName("cjxl");
const QLatin1String kJxlDecoderName("djxl");
const QLatin1String kRawDeveloperName("dcraw_emu");
const QLatin1String kRawIdentifyName("raw-identify");
const QLatin1String kRawPreviewName("simple_dcraw");
#endif

} // namespace

ToolSet::ToolSet(QString Folder)
    : m_folder(std::move(Folder))
{
    // The separator is settled once here because the path methods simply append a name:
    // "/opt/tools" gives "/opt/tools/cjxl". An empty folder stays empty, since a slash would turn
    // the bare name "cjxl" into "/cjxl" at the root.
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder.append(QLatin1Char('/'));
}

QString ToolSet::ImageMagickPath() const
{
    return m_folder + kMagickName;
}

QString ToolSet::CjpegPath() const
{
    return m_folder + kCjpegName;
}

QString ToolSet::JpegtranPath() const
{
    return m_folder + kJpegtranName;
}

QString ToolSet::GhostscriptPath() const
{
    return m_folder + kGhostscriptName;
}

QString ToolSet::AvifEncoderPath() const
{
    return m_folder + kAvifEncoderName;
}

QString ToolSet::JxlEncoderPath() const
{
    return m_folder + kJxlEncoderName;
}

QString ToolSet::JxlDecoderPath() const
{
    return m_folder + kJxlDecoderName;
}

QString ToolSet::RawDeveloperPath() const
{
    return m_folder + kRawDeveloperName;
}

QString ToolSet::RawIdentifyPath() const
{
    return m_folder + kRawIdentifyName;
}

QString ToolSet::RawPreviewPath() const
{
    return m_folder + kRawPreviewName;
}

// The first reason that applies wins, from the most basic to the least: not started, killed or
// overdue, the tool's own message, its exit code, no output.
bool failTool(ConversionJob &Job, const QString &Tool, const QString &ToolPath, const ToolRun &Run)
{
    // Set before any return, so the job is marked stopped whichever reason is reported below.
    if (Run.Stopped)
        Job.stopped = true;
    if (!Run.Started) {
        return Job.fail(QFileInfo::exists(ToolPath)
                            ? QStringLiteral("%1 could not start: %2").arg(Tool, Run.ErrorText)
                            : QStringLiteral("tool not found: %1").arg(ToolPath));
    }
    // A killed or overdue tool may have printed anything first; how it ended is the reason.
    if (Run.Crashed || Run.TimedOut)
        return Job.fail(ToolRunFailure(Tool, Run));
    const QString message = ToolMessage(Run.Output);
    if (!message.isEmpty())
        return Job.fail(message);
    if (Run.Crashed)
        return Job.fail(QStringLiteral("%1 crashed").arg(Tool));
    if (Run.ExitCode != 0)
        return Job.fail(QStringLiteral("%1 failed with exit code %2").arg(Tool).arg(Run.ExitCode));
    // Reached with exit code 0 and no message, as when djxl ends normally but DecodeThroughDjxl
    // finds its PNG absent or empty.
    return Job.fail(QStringLiteral("%1 wrote no output").arg(Tool));
}
