#include "convert/tools/MagickProbe.h"

#include "convert/input/InputLimits.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/Runner.h"
#include "convert/tools/RasterCoders.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QStringList MagickProbeArguments(const QString &Coder, const QString &Input)
{
    return {QStringLiteral("-ping"), Coder + QLatin1Char(':') + Input + QStringLiteral("[0]"),
            QStringLiteral("-format"), QStringLiteral("%w %h"), QStringLiteral("info:")};
}

QString ProbeWithImageMagick(const QString &Path, const QString &MagickPath)
{
    const RasterCoder *coder = RasterCoderForHead(ReadRasterHead(Path));
    if (!coder)
        return {};

    // Under a plain name of its own: ImageMagick would read "[...]", "%d" or a colon in the
    // file's real name as frames, patterns or a coder.
    PrivateFolder folder(QStringLiteral("probe"));
    if (!folder.isValid())
        return {};
    const QString input = folder.path() + QStringLiteral("/input");
    if (!QFile::link(QFileInfo(Path).absoluteFilePath(), input))
        return {};

    const QString name = QLatin1String(coder->Name);
    const ToolRun run = RunTool(MagickPath, MagickProbeArguments(name, input),
                                ToolRunOptions{nullptr, folder.path(), ToolTimeBaseMs});
    // Only the size, and nothing else: a warning means the header did not read cleanly.
    static const QRegularExpression size(QStringLiteral("^[1-9][0-9]* [1-9][0-9]*$"));
    if (!run.Started || run.Crashed || run.ExitCode != 0 || !size.match(run.Output).hasMatch())
        return {};
    return name;
}
