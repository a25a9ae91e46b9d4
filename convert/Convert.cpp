#include "convert/Convert.h"

#include "convert/Runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

bool isJpgTarget(const QString &saveFormat)
{
    return saveFormat.compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0;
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

QString ToolFolderFor(const QString &ExecutableFolder)
{
    const QString beside = ExecutableFolder + QStringLiteral("/vendor/");
    if (QFileInfo(beside).isDir())
        return beside;
    // An installed program lives in <prefix>/bin and its tool links in <prefix>/lib/pictrail.
    const QString installed =
        QDir::cleanPath(ExecutableFolder + QStringLiteral("/../lib/pictrail/vendor")) +
        QLatin1Char('/');
    if (QFileInfo(installed).isDir())
        return installed;
    return beside;
}

QString DefaultToolFolder()
{
    return ToolFolderFor(QCoreApplication::applicationDirPath());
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

QString Converter::MakeOutputName(const QString &FileName, const QString &TargetFormat) const
{
    const QString savePath = m_settings.snapshot().SavePath;
    QString folder = folderPart(FileName);
    if (!savePath.isEmpty()) {
        folder = savePath;
        if (!folder.endsWith(QLatin1Char('/')))
            folder.append(QLatin1Char('/'));
    }
    const QString stem = folder + changeExtension(fileNamePart(FileName), QString());
    const QString ext = asciiLower(TargetFormat);

    QString candidate = stem + QLatin1Char('.') + ext;
    for (qint64 counter = 1; QFileInfo::exists(candidate); ++counter)
        candidate = QStringLiteral("%1 (%2).%3").arg(stem).arg(counter).arg(ext);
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

bool Converter::ConvertImage(const QString &FileName, const QString &InputType, int ResizePercent,
                             const QString &InputFile)
{
    // One copy of the options per file, so the command lines of one conversion agree.
    const ConversionSettings s = m_settings.snapshot();
    const QString output = MakeOutputName(FileName, s.SaveFormat);
    const QString input = absolute(InputFile.isEmpty() ? FileName : InputFile);

    PlainNames plainNames;
    QString magickInput = input;
    if (hasWildcard(input)) {
        magickInput = plainNames.input(input);
        if (magickInput.isEmpty())
            return false;
    }

    if (!isJpgTarget(s.SaveFormat)) {
        QString magickOutput = absolute(output);
        const bool plainOutput = hasWildcard(magickOutput);
        if (plainOutput) {
            magickOutput = plainNames.output(magickOutput);
            if (magickOutput.isEmpty())
                return false;
        }
        const QStringList args =
            DirectArguments(s, InputType, ResizePercent, magickInput, magickOutput);
        // ImageMagick prints nothing when all went well; a warning may mean a damaged picture.
        if (!RunAndCapture(ImageMagickPath(), args).isEmpty()) {
            QFile::remove(magickOutput);
        } else if (plainOutput && !QFile::rename(magickOutput, output)) {
            // The move never replaces a file: one that appeared under the output name meanwhile
            // is not ours, so the conversion has failed.
            QFile::remove(magickOutput);
            return false;
        }
        return QFileInfo::exists(output);
    }

    // JPG: ImageMagick decodes and resizes to an uncompressed bitmap, cjpeg encodes it. cjpeg
    // reads only 8, 24 and 32 bits per pixel, while ImageMagick would store a picture of few
    // colours with 1 or 4, so the bitmap is always true colour.
    const QString folder = intermediateFolder();
    const QString bitmap = folder + timeStamp() + QStringLiteral(".bmp");
    RunAndCapture(ImageMagickPath(),
                  kLiteralNames + preInputOptions(s, InputType) +
                      QStringList{magickInput + QStringLiteral("[0]")} +
                      postInputOptions(s, ResizePercent) +
                      QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                                  QStringLiteral("-compress"), QStringLiteral("none"),
                                  QStringLiteral("-type"), QStringLiteral("TrueColor"),
                                  QStringLiteral("BMP3:") + bitmap});

    const QString jpeg = folder + timeStamp() + QLatin1Char('.') + s.SaveFormat;
    RunAndCapture(CjpegPath(), {QStringLiteral("-quality"), QString::number(s.Quality),
                                QStringLiteral("-outfile"), jpeg, bitmap});

    // QFile::copy never replaces a file: one that appeared under the output name meanwhile stays,
    // and the conversion fails instead.
    const bool copied = QFile::copy(jpeg, output);
    QFile::remove(bitmap);
    QFile::remove(jpeg);
    return copied && QFileInfo::exists(output);
}

bool Converter::ConvertIllustration(const QString &FileName)
{
    const QString raster =
        intermediateFolder() + changeExtension(fileNamePart(FileName), QStringLiteral(".png"));
    RunAndCapture(GhostscriptPath(), {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                      QStringLiteral("-dNOPROMPT"), QStringLiteral("-dQUIET"),
                                      QStringLiteral("-sDEVICE=pngalpha"), QStringLiteral("-r96"),
                                      QStringLiteral("-sOutputFile=") + ghostscriptLiteral(raster),
                                      absolute(FileName)});
    const bool result = ConvertImage(FileName, QStringLiteral("PNG"), 0, raster);
    QFile::remove(raster);
    return result;
}

bool Converter::ConvertDocument(const QString &FileName)
{
    // The pages go into a folder of their own, so nothing left by an interrupted run or by another
    // document of the same name is ever taken for a page of this one. It goes when this returns.
    QTemporaryDir pageFolder(intermediateFolder() + QStringLiteral("pages-XXXXXX"));
    if (!pageFolder.isValid())
        return false;
    const QString sourceFolder = folderPart(FileName);
    const QString base = changeExtension(fileNamePart(FileName), QString());
    const QString pattern = ghostscriptLiteral(pageFolder.path() + QLatin1Char('/') + base) +
                            QStringLiteral("-%03d.bmp");

    RunAndCapture(GhostscriptPath(),
                  {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                   QStringLiteral("-dNOPROMPT"), QStringLiteral("-dQUIET"),
                   QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
                   QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
                   QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
                   QStringLiteral("-sOutputFile=") + pattern, absolute(FileName)});

    // Pages in page-number order (past page 999 the number has more than three digits).
    const QString prefix = base + QLatin1Char('-');
    const QString suffix = QStringLiteral(".bmp");
    QList<std::pair<qint64, QString>> pages;
    const QDir dir(pageFolder.path());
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

    // Every page must convert: one failed page fails the document, but the others still run.
    bool result = !pages.isEmpty();
    for (const auto &[number, name] : std::as_const(pages)) {
        const QString page = dir.filePath(name);
        if (!ConvertImage(sourceFolder + name, QStringLiteral("BMP"), 25, page))
            result = false;
        QFile::remove(page);
    }
    return result;
}
