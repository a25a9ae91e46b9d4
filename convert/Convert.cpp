#include "convert/Convert.h"

#include "convert/ClaimOrder.h"
#include "convert/PrivateFolder.h"
#include "convert/Runner.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QLatin1String kMagickName("magick.exe");
const QLatin1String kCjpegName("cjpeg.exe");
const QLatin1String kGhostscriptName("gswin32c.exe");
const QLatin1String kAvifEncoderName("avifenc.exe");
#else
const QLatin1String kMagickName("magick");
const QLatin1String kCjpegName("cjpeg");
const QLatin1String kGhostscriptName("gs");
const QLatin1String kAvifEncoderName("avifenc");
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
            m_dir.emplace(QStringLiteral("names"));
        return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
    }
    std::optional<PrivateFolder> m_dir;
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

bool isAvifTarget(const QString &saveFormat)
{
    return saveFormat.compare(QLatin1String("AVIF"), Qt::CaseInsensitive) == 0;
}

// The last few lines of a tool's console text: tools that report their progress at length put
// the reason they failed at the end.
QString lastLines(const QString &Output, int Count = 3)
{
    QStringList lines = Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > Count)
        lines = lines.mid(lines.size() - Count);
    return lines.join(QLatin1Char('\n'));
}

// Ghostscript crops to the bounding box by itself (-dEPSCrop) only when the first line names
// the file EPSF; an Illustrator file that is PostScript all the same says just "%!PS-Adobe-3.0".
// For such a file the page is made the size of its %%BoundingBox and the drawing moved onto it.
// The options go before the device's output name, the prologue right before the file.
struct Placement
{
    QStringList Options;
    QStringList Prologue;
};

Placement boundingBoxPlacement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = file.readLine(256);
    if (!first.startsWith("%!PS-Adobe-") || first.contains("EPSF"))
        return {};
    // The header comments come first; the bounding box is one of them.
    constexpr int maxLines = 200;
    for (int i = 0; i < maxLines && !file.atEnd(); ++i) {
        const QByteArray line = file.readLine(1024).trimmed();
        if (line.startsWith("%%EndComments") || !line.startsWith('%'))
            break;
        if (!line.startsWith("%%BoundingBox:"))
            continue;
        const QList<QByteArray> values =
            line.mid(int(qstrlen("%%BoundingBox:"))).simplified().split(' ');
        if (values.size() != 4)
            return {}; // "(atend)" or damaged: the page stays as Ghostscript makes it
        qint64 box[4];
        for (int k = 0; k < 4; ++k) {
            bool ok = false;
            box[k] = values[k].toLongLong(&ok);
            if (!ok || box[k] < -10000000 || box[k] > 10000000)
                return {};
        }
        const qint64 width = box[2] - box[0], height = box[3] - box[1];
        if (width <= 0 || height <= 0)
            return {};
        // Numbers only reach Ghostscript, formatted here.
        return {{QStringLiteral("-dFIXEDMEDIA"),
                 QStringLiteral("-dDEVICEWIDTHPOINTS=%1").arg(width),
                 QStringLiteral("-dDEVICEHEIGHTPOINTS=%1").arg(height)},
                {QStringLiteral("-c"), QStringLiteral("%1 %2 translate").arg(-box[0]).arg(-box[1]),
                 QStringLiteral("-f")}};
    }
    return {};
}

// The claim is still the empty file it was made as: nobody else has written there meanwhile.
bool claimStillOurs(const QString &Claim)
{
    const QFileInfo info(Claim);
    return info.isFile() && !info.isSymLink() && info.size() == 0;
}

// Removes a claimed output that nothing was written into; one that someone else wrote into
// meanwhile is theirs and stays.
void dropClaim(const QString &Claim)
{
    if (claimStillOurs(Claim))
        QFile::remove(Claim);
}

// The longest file name most file systems take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;

// A file in Output's folder, created empty and exclusively, that a tool writes instead of Output:
// ".<stem>.pictrail-XXXXXX.<ext>" for "<stem>.<ext>". Only a finished file is moved to the
// claimed name, so a crash or a kill in the middle of a write leaves at most this hidden partial
// file beside an empty claim, never a cut file under the real name. The extension stays last, so
// ImageMagick still picks the format from it. Note hears of each name before it is created, so
// a crash right after leaves nothing unnoted. Empty when no such file can be created.
QString createHiddenOutput(const QString &Output, const std::function<void(const QString &)> &Note)
{
    const QString folder = folderPart(Output);
    const QString name = fileNamePart(Output);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        QString random;
        for (int k = 0; k < 6; ++k)
            random.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]));
        const QString tail = QStringLiteral(".pictrail-") + random + ext;
        // A name that just fits would not fit with the extra letters: the stem gives way.
        while (!stem.isEmpty() &&
               QFile::encodeName(QLatin1Char('.') + stem + tail).size() > kMaxNameBytes)
            stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
        const QString candidate = folder + QLatin1Char('.') + stem + tail;
        Note(candidate);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return {};
    }
    return {};
}

std::filesystem::path nativePath(const QString &Path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(Path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(Path).toStdString());
#endif
}

// Makes sure the file's contents are on the disk before the move is: after a power cut the real
// name then holds either the empty claim or the whole file, never one whose data was lost.
void syncToDisk(const QString &Path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(Path);
#endif
}

enum class Placed { Done, Taken, Failed };

// Moves the finished file Hidden (from createHiddenOutput) over the claimed output in one step,
// as long as the claim is still the empty file it was made as: a file someone else wrote there
// meanwhile is never replaced.
Placed moveOverClaim(const QString &Hidden, const QString &Claim)
{
    if (!claimStillOurs(Claim))
        return Placed::Taken;
    syncToDisk(Hidden);
    std::error_code error;
    std::filesystem::rename(nativePath(Hidden), nativePath(Claim), error);
    return error ? Placed::Failed : Placed::Done;
}

// Copies From into a hidden file beside the claimed output, then moves that over the claim.
Placed copyOverClaim(const QString &From, const QString &Claim,
                     const std::function<void(const QString &)> &Note)
{
    if (!claimStillOurs(Claim))
        return Placed::Taken;
    const QString hidden = createHiddenOutput(Claim, Note);
    if (hidden.isEmpty())
        return Placed::Failed;
    QFile source(From);
    QFile target(hidden);
    bool copied = source.open(QIODevice::ReadOnly) &&
                  target.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
    constexpr qint64 chunk = 1 << 20;
    while (copied && !source.atEnd()) {
        const QByteArray data = source.read(chunk);
        if (data.isEmpty() && source.error() != QFileDevice::NoError)
            copied = false;
        else
            copied = target.write(data) == data.size();
    }
    copied = copied && target.flush();
    target.close();
    const Placed placed = copied ? moveOverClaim(hidden, Claim) : Placed::Failed;
    if (placed != Placed::Done)
        QFile::remove(hidden);
    return placed;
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

QString Converter::AvifEncoderPath() const
{
    return m_toolFolder + kAvifEncoderName;
}

int Converter::AvifQuantizer(int Quality)
{
    // The mapping libavif itself uses for its quality setting.
    const int quality = std::clamp(Quality, 0, 100);
    return ((100 - quality) * 63 + 50) / 100;
}

QString Converter::outputStem(const QString &FileName) const
{
    const ConversionSettings s = m_settings.snapshot();
    QString folder = folderPart(FileName);
    if (!s.SavePath.isEmpty()) {
        folder = s.SavePath;
        if (!folder.endsWith(QLatin1Char('/')))
            folder.append(QLatin1Char('/'));
        if (s.KeepTree)
            folder += KeptTreeFolder(FileName, m_root);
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
// when the conversion ends; the tools keep their temporary files in it. A conversion nested in
// another (the pages of a document) uses the outer one's. Its lock keeps it from being reclaimed
// while this program lives; after a crash the next start removes it.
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
            m_dir.emplace(m_prefix);
        return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
    }
    // See PrivateFolder::noteOutput.
    void noteOutput(const QString &Claim, const QString &Hidden)
    {
        if (m_outer)
            m_outer->noteOutput(Claim, Hidden);
        else if (m_dir)
            m_dir->noteOutput(Claim, Hidden);
    }

private:
    Converter *m_owner;
    Scratch *m_outer;
    QString m_prefix;
    std::optional<PrivateFolder> m_dir;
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
    // A kept tree's subfolders are made as they are needed; any other folder must exist.
    const ConversionSettings s = m_settings.snapshot();
    const QString folder = folderPart(stem);
    if (s.KeepTree && !s.SavePath.isEmpty() && !m_root.isEmpty() && !QFileInfo(folder).isDir() &&
        !QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create the folder %1").arg(folder);
        return {};
    }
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

bool Converter::WriteThroughHidden(const QString &Output, const std::function<bool(QFile &)> &Write)
{
    Scratch scratch(this, "job");
    if (scratch.path().isEmpty())
        return fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder()));
    const QString hidden =
        createHiddenOutput(absolute(Output), [&scratch, &Output](const QString &Hidden) {
            scratch.noteOutput(Output, Hidden);
        });
    if (hidden.isEmpty())
        return fail(QStringLiteral("cannot write %1").arg(Output));
    QFile file(hidden);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) && Write(file);
    file.close();
    if (!written) {
        QFile::remove(hidden);
        return false;
    }
    const Placed placed = moveOverClaim(hidden, Output);
    if (placed == Placed::Done)
        return true;
    QFile::remove(hidden);
    return fail(placed == Placed::Taken ? QStringLiteral("output name taken: %1").arg(Output)
                                        : QStringLiteral("cannot write %1").arg(Output));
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

bool Converter::begin(const QString &FileName, ConversionSettings *Settings, QString *Output)
{
    m_error.clear();
    m_stopped = false;
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    // One copy of the options per file, so the command lines of one conversion agree.
    *Settings = m_settings.snapshot();
    *Output = claimInTurn(FileName, Settings->SaveFormat);
    return !Output->isEmpty() || fail(m_error);
}

bool Converter::ConvertImage(const QString &FileName, const QString &InputType, int ResizePercent,
                             const QString &InputFile)
{
    ConversionSettings s;
    QString output;
    if (!begin(FileName, &s, &output))
        return false;
    return convertInto(s, output, InputType, ResizePercent,
                       absolute(InputFile.isEmpty() ? FileName : InputFile));
}

bool Converter::convertInto(const ConversionSettings &s, const QString &Output,
                            const QString &InputType, int ResizePercent, const QString &Input)
{
    Scratch scratch(this, "job");
    PlainNames plainNames;
    // Whatever goes wrong below, the claimed name must not stay behind as an empty file.
    auto failClaim = [&Output](bool result) {
        dropClaim(Output);
        return result;
    };
    // The tools keep their own temporary files in here, so those go with it too.
    const QString folder = scratch.path();
    if (folder.isEmpty())
        return failClaim(
            fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder())));
    // A crash while a tool writes leaves a hidden file and the claim; the next start removes them.
    const auto note = [&scratch, &Output](const QString &Hidden) {
        scratch.noteOutput(Output, Hidden);
    };
    // How a finished output that lies elsewhere reaches its claimed name.
    auto place = [this, &Output](Placed placed) {
        if (placed == Placed::Taken) // it is theirs now, not ours
            return fail(QStringLiteral("output name taken: %1").arg(Output));
        if (placed == Placed::Failed) {
            dropClaim(Output);
            return fail(QStringLiteral("cannot write %1").arg(Output));
        }
        m_outputs.append(Output);
        return true;
    };

    QString magickInput = Input;
    if (hasWildcard(Input)) {
        magickInput = plainNames.input(Input);
        if (magickInput.isEmpty())
            return failClaim(fail(QStringLiteral("cannot read %1 under a plain name").arg(Input)));
    }

    if (isAvifTarget(s.SaveFormat)) {
        const QString avif = encodeAvif(s, InputType, ResizePercent, magickInput, folder);
        if (avif.isEmpty())
            return failClaim(false);
        // Copied into a hidden file beside the output and moved over the claim when whole.
        const Placed placed = copyOverClaim(avif, Output, note);
        QFile::remove(avif);
        return place(placed);
    }

    if (!isJpgTarget(s.SaveFormat)) {
        // ImageMagick writes a hidden file beside the output, or one under a plain name in a
        // private folder when the output's own name would be expanded as a wildcard.
        const bool plainOutput = hasWildcard(Output);
        const QString magickOutput =
            plainOutput ? plainNames.output(Output) : createHiddenOutput(absolute(Output), note);
        if (magickOutput.isEmpty())
            return failClaim(fail(QStringLiteral("cannot write %1").arg(Output)));
        const QStringList args =
            DirectArguments(s, InputType, ResizePercent, magickInput, magickOutput);
        const ToolRun run = RunTool(ImageMagickPath(), args, m_stop, folder);
        // ImageMagick prints nothing when all went well; a warning may mean a damaged picture.
        if (!run.Started || run.Stopped || !run.Output.isEmpty() ||
            QFileInfo(magickOutput).size() <= 0) {
            QFile::remove(magickOutput);
            return failClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), run));
        }
        if (!keepTiffReadable(args, magickOutput)) {
            QFile::remove(magickOutput);
            return failClaim(false);
        }
        const Placed placed = plainOutput ? copyOverClaim(magickOutput, Output, note)
                                          : moveOverClaim(magickOutput, Output);
        if (placed != Placed::Done)
            QFile::remove(magickOutput);
        return place(placed);
    }

    // JPG: ImageMagick decodes and resizes to an uncompressed bitmap, cjpeg encodes it. cjpeg
    // reads only 8, 24 and 32 bits per pixel, while ImageMagick would store a picture of few
    // colours with 1 or 4, so the bitmap is always true colour.
    const QString bitmap = folder + timeStamp() + QStringLiteral(".bmp");
    const ToolRun decode = RunTool(
        ImageMagickPath(),
        kLiteralNames + preInputOptions(s, InputType) +
            QStringList{magickInput + QStringLiteral("[0]")} + postInputOptions(s, ResizePercent) +
            QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                        QStringLiteral("-compress"), QStringLiteral("none"),
                        QStringLiteral("-type"), QStringLiteral("TrueColor"),
                        QStringLiteral("BMP3:") + bitmap},
        m_stop, folder);
    if (decode.Stopped) {
        QFile::remove(bitmap);
        return failClaim(failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), decode));
    }

    // cjpeg expands nothing in a name, so it writes the hidden file beside the output itself.
    const QString jpeg = createHiddenOutput(absolute(Output), note);
    if (jpeg.isEmpty()) {
        QFile::remove(bitmap);
        return failClaim(fail(QStringLiteral("cannot write %1").arg(Output)));
    }
    const ToolRun encode = RunTool(CjpegPath(),
                                   {QStringLiteral("-quality"), QString::number(s.Quality),
                                    QStringLiteral("-outfile"), jpeg, bitmap},
                                   m_stop, folder);

    bool result = false;
    if (encode.Stopped)
        failTool(QStringLiteral("cjpeg"), CjpegPath(), encode);
    else if (QFileInfo(jpeg).size() <= 0 && !QFileInfo::exists(bitmap))
        failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), decode);
    else if (QFileInfo(jpeg).size() <= 0)
        failTool(QStringLiteral("cjpeg"), CjpegPath(), encode);
    else
        result = place(moveOverClaim(jpeg, Output));
    QFile::remove(bitmap);
    if (!result) {
        QFile::remove(jpeg);
        dropClaim(Output);
    }
    return result;
}

bool Converter::ConvertIllustration(const QString &FileName)
{
    return convertRendered(FileName, {});
}

bool Converter::ConvertEncapsulated(const QString &FileName)
{
    return convertRendered(FileName, {QStringLiteral("-dEPSCrop")});
}

bool Converter::convertRendered(const QString &FileName, const QStringList &Options)
{
    // The output is named after the illustration and claimed now, in turn, so the files after
    // this one need not wait for Ghostscript.
    ConversionSettings s;
    QString output;
    if (!begin(FileName, &s, &output))
        return false;

    // The raster lies in this conversion's own folder: nothing left by an interrupted run or a
    // second program can be taken for it.
    Scratch scratch(this, "job");
    const QString folder = scratch.path();
    if (folder.isEmpty()) {
        dropClaim(output);
        return fail(QStringLiteral("cannot create a folder in %1").arg(intermediateFolder()));
    }
    const QString raster = folder + changeExtension(fileNamePart(FileName), QStringLiteral(".png"));
    const QString source = absolute(FileName);
    const Placement placement =
        Options.contains(QLatin1String("-dEPSCrop")) ? boundingBoxPlacement(source) : Placement{};
    const ToolRun render =
        RunTool(GhostscriptPath(),
                QStringList{QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dNOPROMPT"), QStringLiteral("-dQUIET"),
                            QStringLiteral("-sDEVICE=pngalpha"), QStringLiteral("-r96")} +
                    Options + placement.Options +
                    QStringList{QStringLiteral("-sOutputFile=") + ghostscriptLiteral(raster)} +
                    placement.Prologue + QStringList{source},
                m_stop, folder);
    if (render.Stopped) {
        QFile::remove(raster);
        dropClaim(output);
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

bool Converter::keepTiffReadable(const QStringList &Args, const QString &Written)
{
    if (TiffBitsPerSample(Written) <= 16)
        return true;
    QStringList args = Args;
    args.insert(args.size() - 1, QStringLiteral("-depth"));
    args.insert(args.size() - 1, QStringLiteral("16"));
    const ToolRun run =
        RunTool(ImageMagickPath(), args, m_stop, m_scratch ? m_scratch->path() : QString());
    if (!run.Started || run.Stopped || !run.Output.isEmpty() || TiffBitsPerSample(Written) > 16)
        return failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), run);
    return true;
}

QString Converter::encodeAvif(const ConversionSettings &s, const QString &InputType,
                              int ResizePercent, const QString &Input, const QString &Folder)
{
    // The private folder may already hold an illustration's raster, named after its source.
    QString base = Folder + timeStamp();
    while (QFileInfo::exists(base + QStringLiteral(".png")))
        base += QLatin1Char('_');
    const QString png = base + QStringLiteral(".png");
    const QString avif = base + QStringLiteral(".avif");
    const auto removePng = qScopeGuard([&png] { QFile::remove(png); });

    // ImageMagick 6 would write AVIF without its alpha channel; a PNG keeps it for the encoder.
    const ToolRun decode = RunTool(
        ImageMagickPath(),
        kLiteralNames + preInputOptions(s, InputType) + QStringList{Input + QStringLiteral("[0]")} +
            postInputOptions(s, ResizePercent) + QStringList{QStringLiteral("PNG:") + png},
        m_stop, Folder);
    // As on the direct route, a warning fails the file: it may mean a damaged picture.
    if (decode.Stopped || !decode.Output.isEmpty() || QFileInfo(png).size() <= 0) {
        failTool(QStringLiteral("ImageMagick"), ImageMagickPath(), decode);
        return {};
    }

    // Quality as for WEBP: 100 is lossless. 8 bits per channel is what every AVIF reader takes.
    QStringList args{QStringLiteral("--depth"), QStringLiteral("8")};
    if (s.Quality >= 100) {
        args << QStringLiteral("--lossless");
    } else {
        const QString quantizer = QString::number(AvifQuantizer(s.Quality));
        args << QStringLiteral("--min") << quantizer << QStringLiteral("--max") << quantizer;
    }
    args << png << avif;
    ToolRun encode = RunTool(AvifEncoderPath(), args, m_stop, Folder);
    if (encode.Stopped || encode.ExitCode != 0 || encode.Crashed || QFileInfo(avif).size() <= 0) {
        QFile::remove(avif);
        encode.Output = lastLines(encode.Output);
        failTool(QStringLiteral("avifenc"), AvifEncoderPath(), encode);
        return {};
    }
    return avif;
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
        m_stop, pageFolder);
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

QString KeptTreeFolder(const QString &FileName, const QString &Root)
{
    if (Root.isEmpty())
        return {};
    QString root = Root;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!FileName.startsWith(prefix))
        return {};
    // Only the names of real subfolders: nothing may lead out of the output folder.
    QString kept;
    const QStringList parts = folderPart(FileName.mid(prefix.size())).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return {};
        if (!part.isEmpty() && part != QLatin1String("."))
            kept += part + QLatin1Char('/');
    }
    // The given folder's own name, also when it was given as "." or with "..".
    const QString name = QFileInfo(QDir::cleanPath(QFileInfo(root).absoluteFilePath())).fileName();
    return name.isEmpty() ? kept : name + QLatin1Char('/') + kept;
}

int TiffBitsPerSample(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray order = file.read(2);
    if (order != "II" && order != "MM")
        return 0;
    QDataStream in(&file);
    in.setByteOrder(order == "II" ? QDataStream::LittleEndian : QDataStream::BigEndian);
    quint16 version = 0;
    in >> version;
    const bool big = version == 43; // BigTIFF: 64-bit offsets and counts
    if (version != 42 && !big)
        return 0;
    quint64 ifd = 0;
    if (big) {
        quint16 offsetSize = 0, zero = 0;
        in >> offsetSize >> zero >> ifd;
        if (offsetSize != 8)
            return 0;
    } else {
        quint32 offset = 0;
        in >> offset;
        ifd = offset;
    }
    if (!file.seek(qint64(ifd)))
        return 0;
    quint64 count = 0;
    if (big) {
        in >> count;
    } else {
        quint16 shortCount = 0;
        in >> shortCount;
        count = shortCount;
    }
    const qint64 entrySize = big ? 20 : 12;
    const qint64 entries = qint64(ifd) + (big ? 8 : 2);
    for (quint64 i = 0; i < count && i < 4096 && in.status() == QDataStream::Ok; ++i) {
        if (!file.seek(entries + qint64(i) * entrySize))
            return 0;
        quint16 tag = 0, type = 0;
        quint64 values = 0;
        in >> tag >> type;
        if (big) {
            in >> values;
        } else {
            quint32 shortValues = 0;
            in >> shortValues;
            values = shortValues;
        }
        constexpr quint16 bitsPerSample = 258, shortType = 3;
        if (tag != bitsPerSample)
            continue;
        if (type != shortType || values == 0 || values > 64)
            return 0;
        // The values stand in the entry when they fit, else at the offset it holds.
        if (values * 2 > quint64(big ? 8 : 4)) {
            quint64 offset = 0;
            if (big) {
                in >> offset;
            } else {
                quint32 shortOffset = 0;
                in >> shortOffset;
                offset = shortOffset;
            }
            if (!file.seek(qint64(offset)))
                return 0;
        }
        int most = 0;
        for (quint64 k = 0; k < values; ++k) {
            quint16 bits = 0;
            in >> bits;
            most = std::max(most, int(bits));
        }
        return in.status() == QDataStream::Ok ? most : 0;
    }
    // Without the tag a TIFF has one bit per sample.
    return in.status() == QDataStream::Ok ? 1 : 0;
}
