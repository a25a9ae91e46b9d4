/*
 * Turns a camera RAW file into a picture the conversion can read, or fails the job with a reason.
 * PrepareCameraPicture leads: raw-identify's text becomes a CameraHeader, the size it claims is
 * held against the pixel limit, and then either the embedded preview is extracted or dcraw_emu
 * develops a PPM. That same size sets the time and memory the development gets, so the limit check
 * has to come first. A tool's exit code is not enough here: a preview is accepted by its first
 * bytes, a development by the size in its own header.
 */
#include "convert/tools/CameraRaw.h"

#include "convert/formats/TargetFormat.h"
#include "convert/input/InputLimits.h"
#include "convert/output/ConversionJob.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"
#include "convert/tools/RasterCoders.h"
#include "convert/tools/RunBounds.h"
#include "convert/tools/ToolSet.h"
#include "list/CameraTypes.h"
#include "list/Detect.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A name in the private folder that nothing holds yet, for one of the camera file's pictures.
QString freeName(const QString &Folder, const QString &Suffix)
{
    // The time to the millisecond makes the name, and underscores are added while it is taken.
    // This only looks: the name is not reserved until the caller or its tool creates the file.
    QString base = Folder + QStringLiteral("camera_") +
                   QDateTime::currentDateTime().toString(QStringLiteral("HHmmsszzz"));
    while (QFileInfo::exists(base + Suffix) || QFileInfo::exists(base + QStringLiteral(".raw")))
        base += QLatin1Char('_');
    return base + Suffix;
}

// simple_dcraw writes the preview beside the file it reads, under that file's name: it reads a
// link in the private folder, so the preview lands there too. The preview's path, or empty when
// the camera file holds no JPEG preview or it could not be written.
QString extractPreview(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                       const QString &Folder)
{
    const QString link = freeName(Folder, QStringLiteral(".raw"));
    // The target has to be absolute, since a relative one would be looked up from the private
    // folder the link lies in.
    if (!QFile::link(QFileInfo(Input).absoluteFilePath(), link))
        return {};
    const QString preview = link + QStringLiteral(".thumb.jpg");
    const ToolRun run = RunTool(Tools.RawPreviewPath(), {QStringLiteral("-e"), link},
                                {Job.stop, Folder, ToolTimeBaseMs, DevelopMemoryBaseBytes});
    // This removes the link alone, not the camera file, and does so whether or not the run
    // succeeded.
    QFile::remove(link);
    QFile file(preview);
    // A preview stored as a bitmap comes out as a .thumb.ppm: developed instead, as LibRaw's
    // JPEG preview is what is asked for.
    QFile::remove(link + QStringLiteral(".thumb.ppm"));
    // A JPEG starts with FF D8. An empty or shorter file fails this test too, and the empty result
    // sends the caller on to a development.
    if (!run.succeeded() || !file.open(QIODevice::ReadOnly) ||
        !file.read(3).startsWith("\xFF\xD8")) {
        QFile::remove(preview);
        return {};
    }
    return preview;
}

// The size the first image of a classic TIFF declares (ImageWidth and ImageLength of its first
// directory), for a file LibRaw refuses: LibRaw refuses a sensor past 64000 pixels a side itself,
// and such a header is then checked here before any TIFF reader sees it.
InputExtent firstTiffExtent(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray order = file.read(2);
    QDataStream in(&file);
    // The stream goes on from where the two order bytes ended. Any order other than "II" is read
    // as big-endian for now, and the check below turns away what is not "MM" either.
    in.setByteOrder(order == "II" ? QDataStream::LittleEndian : QDataStream::BigEndian);
    quint16 version = 0;
    quint32 ifd = 0;
    in >> version >> ifd;
    // 42 marks a classic TIFF. BigTIFF has 43 and a different layout, so it gives an unknown
    // extent.
    if ((order != "II" && order != "MM") || version != 42 || !file.seek(ifd))
        return {};
    quint16 count = 0;
    in >> count;
    InputExtent extent;
    // The count comes from the file and may promise more entries than it holds; the stream's
    // status ends the loop at the end of the data.
    for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint16 tag = 0, type = 0;
        // All 12 bytes of an entry (2 + 2 + 4 + 4) are read before it can be skipped, which keeps
        // the stream at the start of the next one.
        quint32 values = 0, value = 0;
        in >> tag >> type >> values >> value;
        // A width of 6000 stored as a SHORT is read as 0x00001770 in an "II" file, where the low
        // half holds it, and as 0x17700000 in an "MM" file, where the high half does. Any type but
        // SHORT and LONG counts as 0 and leaves the extent unknown.
        constexpr quint16 imageWidth = 256, imageLength = 257, shortType = 3, longType = 4;
        if ((tag != imageWidth && tag != imageLength) || values != 1)
            continue;
        // A SHORT stands in the first two bytes of the value field.
        const qint64 length = type == longType                     ? value
                              : type == shortType && order == "II" ? (value & 0xffff)
                              : type == shortType                  ? (value >> 16)
                                                                   : 0;
        (tag == imageWidth ? extent.Width : extent.Height) = length;
    }
    extent.Known = extent.Width > 0 && extent.Height > 0;
    extent.Frames = extent.Known ? 1 : 0;
    return extent;
}

} // namespace

CameraHeader ParseCameraHeader(const QString &IdentifyText)
{
    CameraHeader header;
    static const QRegularExpression output(QStringLiteral("^Output size:\\s*(\\d+)\\s*x\\s*(\\d+)"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression thumb(QStringLiteral("^Thumb size:\\s*(\\d+)\\s*x\\s*(\\d+)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression flip(QStringLiteral("^Image flip:\\s*(\\d+)"),
                                         QRegularExpression::MultilineOption);
    // The shortest run up to a colon and a space is skipped, so "Cannot decode a.cr2: Unsupported
    // file format" gives "Unsupported file format".
    static const QRegularExpression refusal(QStringLiteral("^Cannot decode [^\\n]*?: ([^\\n]+)"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch size = output.match(IdentifyText);
    if (!size.hasMatch()) {
        const QRegularExpressionMatch why = refusal.match(IdentifyText);
        header.Reason =
            why.hasMatch() ? why.captured(1).trimmed() : QStringLiteral("LibRaw does not read it");
        return header;
    }
    header.Opened = true;
    header.Width = size.captured(1).toLongLong();
    header.Height = size.captured(2).toLongLong();
    // Without this line in the text the preview's sides stay 0, which PreviewServes takes as no
    // preview.
    if (const QRegularExpressionMatch t = thumb.match(IdentifyText); t.hasMatch()) {
        header.PreviewWidth = t.captured(1).toLongLong();
        header.PreviewHeight = t.captured(2).toLongLong();
    }
    if (const QRegularExpressionMatch f = flip.match(IdentifyText); f.hasMatch())
        header.Flip = f.captured(1).toInt();
    return header;
}

CameraHeader ReadCameraHeader(const QString &RawIdentify, const QString &Path,
                              const std::atomic_bool *Stop)
{
    const ToolRun run =
        RunTool(RawIdentify, {QStringLiteral("-v"), QFileInfo(Path).absoluteFilePath()},
                {Stop, {}, ToolTimeBaseMs, DevelopMemoryBaseBytes});
    // A tool that never started has no output to parse, so the reason tells a missing program from
    // one that would not start.
    if (!run.Started) {
        CameraHeader header;
        header.Reason = QFileInfo::exists(RawIdentify)
                            ? QStringLiteral("raw-identify could not start: %1").arg(run.ErrorText)
                            : QStringLiteral("tool not found: %1").arg(RawIdentify);
        return header;
    }
    if (!run.succeeded()) {
        CameraHeader header;
        header.Reason = ToolRunFailure(QStringLiteral("raw-identify"), run);
        return header;
    }
    return ParseCameraHeader(run.Output);
}

bool DevelopsSixteenBits(const QString &TargetFormat)
{
    // The parameter hides the type of the same name, hence the leading colons. A format without a
    // row in the table is developed at 8 bits.
    const ::TargetFormat *row = FindTargetFormat(TargetFormat);
    return row && row->deep;
}

QStringList DevelopArguments(bool SixteenBits, const QString &Input, const QString &Output)
{
    QStringList args{QStringLiteral("-w"), QStringLiteral("-o"), QStringLiteral("1")};
    if (SixteenBits)
        args << QStringLiteral("-6");
    // -Z names the output itself; without it dcraw_emu writes beside the camera file.
    args << QStringLiteral("-Z") << Output << Input;
    return args;
}

QSize DevelopedSize(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The longest header the pattern takes with single spaces is 29 bytes, so 64 leave room. Nine
    // digits a side always fit an int.
    const QByteArray head = file.read(64);
    static const QRegularExpression header(
        QStringLiteral("^P[56]\\s+(\\d{1,9})\\s+(\\d{1,9})\\s+(\\d{1,5})\\s"));
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(head));
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

qint64 DevelopMemoryLimit(qint64 Pixels)
{
    // 24 million pixels get 576,000,000 bytes on top of the base of 1,073,741,824. A negative
    // count gets the base alone.
    return DevelopMemoryBaseBytes + DevelopMemoryPerPixelBytes * std::max<qint64>(Pixels, 0);
}

QString PreviewNote(qint64 Width, qint64 Height)
{
    return QStringLiteral("embedded preview, %1×%2").arg(Width).arg(Height);
}

bool PreviewServes(const CameraHeader &Header, const ConversionSettings &Settings)
{
    if (Settings.RawSource != QLatin1String("preview") || Header.PreviewWidth <= 0 ||
        Header.PreviewHeight <= 0)
        return false;
    const InputExtent asked = ResizedExtent({true, Header.Width, Header.Height, 1}, Settings, 0);
    if (!asked.Known)
        return false;
    // Bit 4 is set in 5 (101) and 6 (110) but not in 3 (011). A preview stored as 1728×1152 with
    // flip 6 therefore counts as 1152×1728: enough for an output of 1000×1500, too small for
    // 1200×1800.
    const bool turned = (Header.Flip & 4) != 0;
    const qint64 width = turned ? Header.PreviewHeight : Header.PreviewWidth;
    const qint64 height = turned ? Header.PreviewWidth : Header.PreviewHeight;
    return width >= asked.Width && height >= asked.Height;
}

QString PreviewNote(const CameraHeader &Header)
{
    // Swaps the sides by the same test as PreviewServes, so the note gives the size that was
    // compared.
    const bool turned = (Header.Flip & 4) != 0;
    return PreviewNote(turned ? Header.PreviewHeight : Header.PreviewWidth,
                       turned ? Header.PreviewWidth : Header.PreviewHeight);
}

// The caller gives up on an empty Path without adding words of its own, so the job must be failed
// before each empty return.
CameraPicture PrepareCameraPicture(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                                   const QString &Folder)
{
    const ConversionSettings &s = Job.settings;
    const QString input = QFileInfo(Input).absoluteFilePath();
    const CameraHeader header = ReadCameraHeader(Tools.RawIdentifyPath(), input, Job.stop);
    // Asked before Opened, because a stopped raw-identify also leaves Opened false and would
    // otherwise be reported as a file LibRaw cannot read.
    if (Job.isStopping()) {
        Job.fail(QStringLiteral("stopped"));
        return {};
    }
    if (!header.Opened) {
        // Named as a camera file but a TIFF by its signature, and not one LibRaw reads: it
        // converts as the TIFF it is.
        if (HasTiffSignature(ReadRasterHead(input))) {
            const QString tooLarge = ExtentLimitReason(firstTiffExtent(input));
            if (!tooLarge.isEmpty()) {
                Job.fail(tooLarge);
                return {};
            }
            // Input goes back exactly as it came, not as the absolute path: encodeInto compares
            // the two and keeps the name it had already prepared when they are equal.
            return {Input, QStringLiteral("TIFF")};
        }
        Job.fail(QStringLiteral("LibRaw cannot read it: %1").arg(header.Reason));
        return {};
    }
    // What the header claims is checked before a pixel of it is developed.
    const QString tooLarge = PixelLimitReason(header.Width, header.Height);
    if (!tooLarge.isEmpty()) {
        Job.fail(tooLarge);
        return {};
    }
    // A preview that cannot be extracted is no failure: the file is developed instead, unless the
    // job is being stopped. The note is set only once the preview is there.
    if (PreviewServes(header, s)) {
        const QString preview = extractPreview(Tools, Job, input, Folder);
        if (!preview.isEmpty()) {
            Job.note = PreviewNote(header);
            return {preview, QStringLiteral("JPG")};
        }
        if (Job.isStopping()) {
            Job.fail(QStringLiteral("stopped"));
            return {};
        }
    }
    const QString developed = freeName(Folder, QStringLiteral(".ppm"));
    const QString developer = Tools.RawDeveloperPath();
    const ToolRun run =
        RunTool(developer, DevelopArguments(DevelopsSixteenBits(s.SaveFormat), input, developed),
                {Job.stop, Folder, ToolTimeLimitMs(header.Width * header.Height),
                 DevelopMemoryLimit(header.Width * header.Height)});
    const QSize made = run.succeeded() ? DevelopedSize(developed) : QSize();
    // Covers a failed run, a file without a PPM header and one that states 0 x 0. Whatever was
    // written is removed, and a run that exited well without a message gets a reason made here.
    if (made.isEmpty()) {
        QFile::remove(developed);
        if (run.succeeded() && ToolMessage(run.Output).isEmpty())
            Job.fail(QStringLiteral("dcraw_emu made no picture of it"));
        else
            failTool(Job, QStringLiteral("dcraw_emu"), developer, run);
        return {};
    }
    return {developed, QStringLiteral("PPM")};
}
