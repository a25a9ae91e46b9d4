#include "convert/Convert.h"

#include "convert/ClaimOrder.h"
#include "convert/Runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

#ifdef Q_OS_WIN
const QLatin1String kMagickName("magick.exe");
const QLatin1String kCjpegName("cjpeg.exe");
const QLatin1String kGhostscriptName("gswin32c.exe");
#else
const QLatin1String kMagickName("magick");
const QLatin1String kCjpegName("cjpeg");
const QLatin1String kGhostscriptName("gs");
#endif

// ImageMagick reads "%d" and the like in file names as frame-number patterns: "a%d.gif" would be
// read as a0.gif, and an output "b%d.png" written as b0.png. This keeps every name literal.
const QStringList kLiteralNames{QStringLiteral("-define"), QStringLiteral("filename:literal=true")};

qsizetype lastDelimiter(const QString &path)
{
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    return path.lastIndexOf(QLatin1Char('/'));
#endif
}

QString fileNamePart(const QString &path)
{
    return path.mid(lastDelimiter(path) + 1);
}

// Folder part with its trailing delimiter; empty for a bare file name.
QString folderPart(const QString &path)
{
    return path.left(lastDelimiter(path) + 1);
}

// The file name with its last extension replaced by ext (which includes its dot, if any).
QString changeExtension(const QString &fileName, const QString &ext)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? fileName.left(dot) : fileName) + ext;
}

QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

// Tools run in their own folder, so every path they get must be absolute; a leading '/' also
// keeps a name that starts with '-' from reading as an option.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Ghostscript expands '%' in its output name as a page-number pattern; "%%" is a literal '%'.
QString ghostscriptLiteral(QString path)
{
    return path.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
}

QString intermediateFolder()
{
    return GetSpecialFolder(CSIDL_INTERNET_CACHE) + QLatin1Char('/');
}

QStringList preInputOptions(const ConversionSettings &s, const QString &inputType)
{
    QStringList args;
    if (inputType == QLatin1String("SVG")) {
        args << QStringLiteral("-background") << QStringLiteral("none");
        // A vector source is rendered at a density that gives enough pixels for the size asked.
        if (s.ResizeMode == 1 || s.ResizeMode == 2)
            args << QStringLiteral("-density") << QString::number(s.ResizeValue);
    }
    return args;
}

QStringList postInputOptions(const ConversionSettings &s, int resizePercent)
{
    QStringList args{QStringLiteral("-auto-orient")};
    if (s.ResizeMode == 1)
        args << QStringLiteral("-resize") << QString::number(s.ResizeValue) + QLatin1Char('x');
    else if (s.ResizeMode == 2)
        args << QStringLiteral("-resize") << QLatin1Char('x') + QString::number(s.ResizeValue);
    else if (resizePercent > 0)
        args << QStringLiteral("-resize") << QString::number(resizePercent) + QLatin1Char('%');
    return args;
}

// ImageMagick expands wildcards in the last part of a file name even when a file of exactly that
// name exists: "b[1].png" reads b1.png, "c*.gif" writes over c1.gif, and an existing "q?.png" is
// read as a list of file names. The literal-name setting does not stop this, so such names are
// never handed to it.
bool hasWildcard(const QString &path)
{
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]{}]"));
    return fileNamePart(path).contains(wildcard);
}

// The extension of a file name when it is plain letters and digits (ImageMagick needs it for a
// few formats), else nothing.
QString plainExtension(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("\\.[A-Za-z0-9]+$"));
    const QRegularExpressionMatch match = plain.match(fileNamePart(path));
    return match.hasMatch() ? match.captured() : QString();
}

// A name without wildcards in a private folder under which ImageMagick reads or writes a file
// whose own name has them. The folder and what is left in it go when the conversion ends.
class PlainNames
{
public:
    // The plain name that reads source; empty when it cannot be made.
    QString input(const QString &source)
    {
        const QString dir = folder();
        if (dir.isEmpty())
            return {};
        const QString path = dir + QStringLiteral("input") + plainExtension(source);
#ifdef Q_OS_WIN
        const bool made = QFile::copy(source, path);
#else
        const bool made = QFile::link(source, path);
#endif
        return made ? path : QString();
    }
    // The plain name to write instead of target; empty when it cannot be made.
    QString output(const QString &target)
    {
        const QString dir = folder();
        return dir.isEmpty() ? QString() : dir + QStringLiteral("output") + plainExtension(target);
    }

private:
    QString folder()
    {
        if (!m_dir)
            m_dir.emplace(intermediateFolder() + QStringLiteral("names-XXXXXX"));
        return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
    }
    std::optional<QTemporaryDir> m_dir;
};

// "stem.ext", then "stem (1).ext", "stem (2).ext", ...
QString outputCandidate(const QString &stem, const QString &ext, qint64 counter)
{
    if (counter == 0)
        return stem + QLatin1Char('.') + ext;
    return QStringLiteral("%1 (%2).%3").arg(stem).arg(counter).arg(ext);
}

bool isJpgTarget(const QString &saveFormat)
{
    return saveFormat.compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0;
}

// Copies From into the output claimed as To, as long as that is still the empty file the claim
// made: a file someone else wrote there meanwhile is never replaced.
bool fillClaim(const QString &From, const QString &To)
{
    QFile source(From);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile target(To);
    if (!target.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) || target.size() != 0)
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray data = source.read(chunk);
        if (data.isEmpty() && source.error() != QFileDevice::NoError)
            return false;
        if (target.write(data) != data.size())
            return false;
    }
    return target.flush();
}

} // namespace

QString GetSpecialFolder(int Csidl)
{
    QString path;
    switch (Csidl) {
    case CSIDL_DESKTOP:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_FONTS: {
        const QStringList candidates =
            QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [](const QString &dir) { return QFileInfo(dir).isDir(); });
        path = found != candidates.end() ? *found : QStringLiteral("/usr/share/fonts");
        break;
    }
    case CSIDL_INTERNET_CACHE:
        path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!path.isEmpty())
            QDir().mkpath(path);
        break;
    default:
        break;
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString DefaultToolFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/");
}

Converter::Converter(const SharedConversionSettings &settings, QString toolFolder)
    : m_settings(settings)
    , m_toolFolder(std::move(toolFolder))
{
    if (!m_toolFolder.isEmpty() && !m_toolFolder.endsWith(QLatin1Char('/')))
        m_toolFolder.append(QLatin1Char('/'));
}

QString Converter::ImageMagickPath() const
{
    return m_toolFolder + kMagickName;
}

QString Converter::CjpegPath() const
{
    return m_toolFolder + kCjpegName;
}

QString Converter::GhostscriptPath() const
{
    return m_toolFolder + kGhostscriptName;
}

QString Converter::outputStem(const QString &FileName) const
{
    const QString savePath = m_settings.snapshot().SavePath;
    QString folder = folderPart(FileName);
    if (!savePath.isEmpty()) {
        folder = savePath;
        if (!folder.endsWith(QLatin1Char('/')))
            folder.append(QLatin1Char('/'));
    }
    return folder + changeExtension(fileNamePart(FileName), QString());
}

QString Converter::MakeOutputName(const QString &FileName, const QString &TargetFormat) const
{
    const QString stem = outputStem(FileName);
    const QString ext = asciiLower(TargetFormat);
    QString candidate = outputCandidate(stem, ext, 0);
    for (qint64 counter = 1; QFileInfo::exists(candidate); ++counter)
        candidate = outputCandidate(stem, ext, counter);
    return candidate;
}

QStringList Converter::DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                                       int ResizePercent, const QString &InputPath,
                                       const QString &OutputPath)
{
    const QString &format = Settings.SaveFormat;
    QStringList post = postInputOptions(Settings, ResizePercent);
    if (format.compare(QLatin1String("WEBP"), Qt::CaseInsensitive) == 0) {
        post << QStringLiteral("-coalesce");
        if (Settings.Quality == 100)
            post << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
        else
            post << QStringLiteral("-quality") << QString::number(Settings.Quality);
    } else if (InputType == QLatin1String("GIF") || InputType == QLatin1String("JPG") ||
               InputType == QLatin1String("RAW")) {
        post << QStringLiteral("-quality") << QString::number(Settings.Quality);
    }
    // Animated targets take every frame; the others only the first frame or page.
    const bool allFrames = format == QLatin1String("GIF") || format == QLatin1String("WEBP");
    const QString frame = allFrames ? QString() : QStringLiteral("[0]");

    return kLiteralNames + preInputOptions(Settings, InputType) + QStringList{InputPath + frame} +
           post + QStringList{OutputPath};
}

// The private folder of one conversion, made when first needed and removed with everything in it
// when the conversion ends. A conversion nested in another (the pages of a document) uses the
// outer one's.
class Converter::Scratch
{
public:
    Scratch(Converter *Owner, const char *Prefix)
        : m_owner(Owner)
        , m_outer(Owner->m_scratch)
        , m_prefix(QLatin1String(Prefix))
    {
        if (!m_outer)
            m_owner->m_scratch = this;
    }
    ~Scratch()
    {
        if (!m_outer)
            m_owner->m_scratch = nullptr;
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    // The folder with a trailing '/'; empty when it cannot be made.
    QString path()
    {
        if (m_outer)
            return m_outer->path();
        if (!m_dir)
            m_dir.emplace(intermediateFolder() + m_prefix + QStringLiteral("-XXXXXX"));
        return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
    }

private:
    Converter *m_owner;
    Scratch *m_outer;
    QString m_prefix;
    std::optional<QTemporaryDir> m_dir;
};

QString ToolMessage(const QString &Output)
{
    constexpr int maxLines = 3;
    constexpr int maxLength = 400;
    QStringList lines;
    for (const QString &line : Output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        lines.append(trimmed);
        if (lines.size() == maxLines)
            break;
    }
    QString message = lines.join(QLatin1Char('\n'));
    if (message.size() > maxLength)
        message = message.left(maxLength - 3) + QStringLiteral("...");
    return message;
}

bool Converter::fail(const QString &Reason)
{
    if (isStopping())
        m_stopped = true;
    m_error = m_stopped ? QStringLiteral("stopped") : Reason;
    return false;
}

bool Converter::failTool(const QString &Tool, const QString &ToolPath, const ToolRun &Run)
{
    if (Run.Stopped)
        m_stopped = true;
    if (!Run.Started) {
        return fail(QFileInfo::exists(ToolPath)
                        ? QStringLiteral("%1 could not start: %2").arg(Tool, Run.ErrorText)
                        : QStringLiteral("tool not found: %1").arg(ToolPath));
    }
    const QString message = ToolMessage(Run.Output);
    if (!message.isEmpty())
        return fail(message);
    if (Run.Crashed)
        return fail(QStringLiteral("%1 crashed").arg(Tool));
    if (Run.ExitCode != 0)
        return fail(QStringLiteral("%1 failed with exit code %2").arg(Tool).arg(Run.ExitCode));
    return fail(QStringLiteral("%1 wrote no output").arg(Tool));
}

QString Converter::ClaimOutputName(const QString &FileName, const QString &TargetFormat)
{
    const QString stem = outputStem(FileName);
    const QString ext = asciiLower(TargetFormat);
    // The names of MakeOutputName's sequence, each created exclusively: the first that can be is
    // ours. A dangling link counts as taken, so no tool ever writes through it.
    for (qint64 counter = 0; counter < 1000000; ++counter) {
        const QString candidate = outputCandidate(stem, ext, counter);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            m_error = QStringLiteral("cannot create %1: %2").arg(candidate, file.errorString());
            return {};
        }
        // Someone took it between the look and the create: on to the next counter.
    }
    m_error = QStringLiteral("output name taken: %1").arg(outputCandidate(stem, ext, 0));
    return {};
}

QString Converter::claimInTurn(const QString &FileName, const QString &TargetFormat)
{
    if (m_ticket && !m_ticket->waitTurn()) {
        fail(QStringLiteral("stopped"));
        return {};
    }
    const QString output = ClaimOutputName(FileName, TargetFormat);
    if (m_ticket)
        m_ticket->release();
    return output;
}

bool Converter::ConvertClaimed(const ConversionSettings &s, const QString &Output,
                               const QString &InputType, const QString &InputFile)
{
    m_error.clear();
    m_stopped = false;
    if (isStopping()) {
        QFile::remove(Output);
        return fail(QStringLiteral("stopped"));
    }
    return convertInto(s, Output, InputType, 0, absolute(InputFile));
}

void Converter::releaseTurn()
{
    if (m_ticket)
        m_ticket->release();
}

QString Converter::DocumentPageName(const QString &FileName, qint64 Page)
{
    return folderPart(FileName) + changeExtension(fileNamePart(FileName), QString()) +
           QStringLiteral("-%1.bmp").arg(Page, 3, 10, QLatin1Char('0'));
}

bool Converter::ConvertImage(const QString &FileName, const QString &InputType, int ResizePercent,
                             const QString &InputFile)
{
    m_error.clear();
    m_stopped = false;
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    // One copy of the options per file, so the command lines of one conversion agree.
    const ConversionSettings s = m_settings.snapshot();
    const QString output = claimInTurn(FileName, s.SaveFormat);
    if (output.isEmpty())
        return fail(m_error);
    return convertInto(s, output, InputType, ResizePercent,
                       absolute(InputFile.isEmpty() ? FileName : InputFile));
}

bool Converter::convertInto(const ConversionSettings &s, const QString &Output,
                            const QString &InputType, int ResizePercent, const QString &Input)
{
    Scratch scratch(this, "job");
    PlainNames plainNames;
    // Whatever goes wrong below, the claimed name must not stay behind as an empty file.
    auto dropClaim = [&Output](bool result) {
        QFile::remove(Output);
        return result;
    };

    QString magickInput = Input;
    if (hasWildcard(Input)) {
        magickInput = plainNames.input(Input);
        if (magickInput.isEmpty())
            return dropClaim(fail(QStringLiteral("cannot read %1 under a plain name").arg(Input)));
    }

    if (!isJpgTarget(s.SaveFormat)) {
        QString magickOutput = absolute(Output);
        const bool plainOutput = hasWildcard(magickOutput);
        if (plainOutput) {
            magickOutput = plainNames.output(magickOutput);
            if (magickOutput.isEmpty())
                return dropClaim(
                    fail(QStringLiteral("cannot write %1 under a plain name").arg(Output)));
        }
        const QStringList args =
            DirectArguments(s, InputType, ResizePercent, magickInput, magickOutput);
        const ToolRun run = RunTool(ImageMagickPath(), args, m_stop);
        // ImageMagick prints nothing when all went well; a warning may mean a damaged picture.
        if (!run.Started || run.Stopped || !run.Output.isEmpty()) {
            if (plainOutput)
                QFile::remove(magickOutput);
            return dropClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), run));
        }
        if (plainOutput && !fillClaim(magickOutput, Output)) {
            const bool written = QFileInfo::exists(magickOutput);
            QFile::remove(magickOutput);
            if (!written)
                return dropClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), run));
            // Someone wrote into the claimed name meanwhile: it is theirs now, not ours.
            return fail(QStringLiteral("output name taken: %1").arg(Output));
        }
        if (QFileInfo(Output).size() <= 0)
            return dropClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), run));
        m_outputs.append(Output);
        return true;
    }

    // JPG: ImageMagick decodes and resizes to an uncompressed bitmap, cjpeg encodes it. cjpeg
    // reads only 8, 24 and 32 bits per pixel, while ImageMagick would store a picture of few
    // colours with 1 or 4, so the bitmap is always true colour.
    const QString folder = scratch.path();
    if (folder.isEmpty())
        return dropClaim(
            fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder())));
    const QString bitmap = folder + timeStamp() + QStringLiteral(".bmp");
    const ToolRun decode = RunTool(
        ImageMagickPath(),
        kLiteralNames + preInputOptions(s, InputType) +
            QStringList{magickInput + QStringLiteral("[0]")} + postInputOptions(s, ResizePercent) +
            QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                        QStringLiteral("-compress"), QStringLiteral("none"),
                        QStringLiteral("-type"), QStringLiteral("TrueColor"),
                        QStringLiteral("BMP3:") + bitmap},
        m_stop);
    if (decode.Stopped) {
        QFile::remove(bitmap);
        return dropClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), decode));
    }

    const QString jpeg = folder + timeStamp() + QLatin1Char('.') + s.SaveFormat;
    const ToolRun encode = RunTool(CjpegPath(),
                                   {QStringLiteral("-quality"), QString::number(s.Quality),
                                    QStringLiteral("-outfile"), jpeg, bitmap},
                                   m_stop);

    bool result = false;
    if (encode.Stopped)
        failTool(QStringLiteral("cjpeg"), CjpegPath(), encode);
    else if (QFileInfo(jpeg).size() <= 0 && !QFileInfo::exists(bitmap))
        failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), decode);
    else if (QFileInfo(jpeg).size() <= 0)
        failTool(QStringLiteral("cjpeg"), CjpegPath(), encode);
    else if (!fillClaim(jpeg, Output))
        fail(QStringLiteral("output name taken: %1").arg(Output));
    else
        result = true;
    QFile::remove(bitmap);
    QFile::remove(jpeg);
    if (!result) {
        // A claim someone else wrote into is left to them.
        if (QFileInfo(Output).size() == 0)
            QFile::remove(Output);
        return false;
    }
    m_outputs.append(Output);
    return true;
}

bool Converter::ConvertIllustration(const QString &FileName)
{
    m_error.clear();
    m_stopped = false;
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    const ConversionSettings s = m_settings.snapshot();
    // The output is named after the illustration and claimed now, in turn, so the files after
    // this one need not wait for Ghostscript.
    const QString output = claimInTurn(FileName, s.SaveFormat);
    if (output.isEmpty())
        return fail(m_error);

    // The raster lies in this conversion's own folder: nothing left by an interrupted run or a
    // second program can be taken for it.
    Scratch scratch(this, "job");
    const QString folder = scratch.path();
    if (folder.isEmpty()) {
        QFile::remove(output);
        return fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder()));
    }
    const QString raster = folder + changeExtension(fileNamePart(FileName), QStringLiteral(".png"));
    const ToolRun render = RunTool(
        GhostscriptPath(),
        {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPROMPT"),
         QStringLiteral("-dQUIET"), QStringLiteral("-sDEVICE=pngalpha"), QStringLiteral("-r96"),
         QStringLiteral("-sOutputFile=") + ghostscriptLiteral(raster), absolute(FileName)},
        m_stop);
    if (render.Stopped) {
        QFile::remove(raster);
        QFile::remove(output);
        return failTool(QStringLiteral("Ghostscript"), GhostscriptPath(), render);
    }
    const bool rendered = QFileInfo::exists(raster);
    const bool result = convertInto(s, output, QStringLiteral("PNG"), 0, raster);
    QFile::remove(raster);
    // Without a raster the failure is Ghostscript's, whatever ImageMagick said of the missing file.
    if (!result && !rendered && !m_stopped)
        return failTool(QStringLiteral("Ghostscript"), GhostscriptPath(), render);
    return result;
}

bool Converter::ConvertDocument(const QString &FileName)
{
    m_error.clear();
    m_stopped = false;
    // Pages get their names only once they exist; the files after this one need not wait.
    ClaimTicket *ticket = std::exchange(m_ticket, nullptr);
    if (ticket)
        ticket->release();
    const auto restoreTicket = qScopeGuard([this, ticket] { m_ticket = ticket; });
    if (isStopping())
        return fail(QStringLiteral("stopped"));

    // The pages go into a folder of their own, so nothing left by an interrupted run or by another
    // document of the same name is ever taken for a page of this one. It goes when this returns.
    Scratch scratch(this, "pages");
    const QString pageFolder = scratch.path();
    if (pageFolder.isEmpty())
        return fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder()));
    const QString sourceFolder = folderPart(FileName);
    const QString base = changeExtension(fileNamePart(FileName), QString());
    const QString pattern = ghostscriptLiteral(pageFolder + base) + QStringLiteral("-%03d.bmp");

    const ToolRun render = RunTool(
        GhostscriptPath(),
        {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPROMPT"),
         QStringLiteral("-dQUIET"), QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
         QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
         QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
         QStringLiteral("-sOutputFile=") + pattern, absolute(FileName)},
        m_stop);
    if (render.Stopped)
        return failTool(QStringLiteral("Ghostscript"), GhostscriptPath(), render);

    // Pages in page-number order (past page 999 the number has more than three digits).
    const QString prefix = base + QLatin1Char('-');
    const QString suffix = QStringLiteral(".bmp");
    QList<std::pair<qint64, QString>> pages;
    const QDir dir(pageFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        bool isNumber = false;
        const qint64 number = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())
                                  .toLongLong(&isNumber);
        if (isNumber)
            pages.append({number, name});
    }
    std::sort(pages.begin(), pages.end());
    if (pages.isEmpty()) {
        if (!render.Started)
            return failTool(QStringLiteral("Ghostscript"), GhostscriptPath(), render);
        const QString message = ToolMessage(render.Output);
        return fail(message.isEmpty() ? QStringLiteral("no pages produced")
                                      : QStringLiteral("no pages produced: ") + message);
    }

    // Every page must convert: one failed page fails the document, but the others still run.
    const qsizetype outputsBefore = m_outputs.size();
    QString firstFailure;
    for (const auto &[number, name] : std::as_const(pages)) {
        const QString page = dir.filePath(name);
        const bool converted = ConvertImage(sourceFolder + name, QStringLiteral("BMP"), 25, page);
        QFile::remove(page);
        if (m_stopped || isStopping()) {
            // A document stopped half-way is not converted: its pages go too, so a second run
            // starts it afresh under the same names.
            for (qsizetype i = outputsBefore; i < m_outputs.size(); ++i)
                QFile::remove(m_outputs.at(i));
            m_outputs.resize(outputsBefore);
            m_stopped = true;
            return fail(QStringLiteral("stopped"));
        }
        if (!converted && firstFailure.isEmpty())
            firstFailure = QStringLiteral("page %1: %2").arg(number).arg(m_error);
    }
    m_error = firstFailure;
    return firstFailure.isEmpty();
}
