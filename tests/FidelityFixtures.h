#pragma once

// Sources for the tests of what a conversion keeps, made with the real tools in a temporary
// folder, and the checks those tests make of an output: tags (exiftool), upright-ness (by
// pixels) and colour (PSNR against ImageMagick's own profile-to-sRGB transform of the source).

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>

namespace fidelity {

inline const QString kProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");

// Runs a tool to its end; its console text (standard output alone unless Merged), or a null
// string when it did not start or did not end with exit code 0 (unless AnyExit). exiftool's
// answers are read without standard error, where Perl may complain of the test's locale.
inline QString run(const QString &Tool, const QStringList &Args, bool AnyExit = false,
                   bool Merged = true)
{
    QProcess p;
    p.setProcessChannelMode(Merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
    p.start(Tool, Args);
    if (!p.waitForStarted() || !p.waitForFinished(120000))
        return {};
    const QString text = QString::fromUtf8(p.readAll());
    if (!AnyExit && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        return {};
    return text.isNull() ? QStringLiteral("") : text;
}

inline bool magick(const QStringList &Args)
{
    return !run(QStringLiteral("convert"), Args).isNull();
}

inline bool exiftoolWrite(const QString &Path, const QStringList &Tags)
{
    return !run(QStringLiteral("exiftool"),
                QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + Tags +
                    QStringList{Path})
                .isNull();
}

// exiftool's tags of a file, numbers as numbers, each named "Group1:Tag" ("IFD0:Orientation",
// "GPS:GPSLatitude", "IFD1:ThumbnailLength", "ICC_Profile:ProfileDescription").
inline QJsonObject tags(const QString &Path)
{
    const QString json = run(QStringLiteral("exiftool"),
                             {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G1"),
                              QStringLiteral("-a"), Path},
                             false, false);
    const QJsonArray all = QJsonDocument::fromJson(json.toUtf8()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// True when some tag of the group (such as "GPS" or "IFD1") is there.
inline bool hasGroup(const QJsonObject &Tags, const QString &Group)
{
    const QString prefix = Group + QLatin1Char(':');
    for (auto it = Tags.begin(); it != Tags.end(); ++it) {
        if (it.key().startsWith(prefix))
            return true;
    }
    return false;
}

// What exiftool finds wrong with a file's metadata; empty when nothing.
inline QStringList validationWarnings(const QString &Path)
{
    const QString text =
        run(QStringLiteral("exiftool"),
            {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-error"),
             QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-S"), Path},
            true, false);
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With nothing wrong, exiftool's whole answer is "OK".
    lines.removeIf([](const QString &line) { return line.trimmed() == QLatin1String("OK"); });
    return lines;
}

// Width and height of the first frame, as stored (no orientation applied).
// ImageMagick 6 calls the XMP of every WebP corrupt (whoever wrote it), so only its answer
// counts, not its warnings.
inline QSize storedSize(const QString &Path)
{
    const QStringList wh =
        run(QStringLiteral("identify"),
            {QStringLiteral("-format"), QStringLiteral("%w %h"), Path + QStringLiteral("[0]")},
            false, false)
            .split(QLatin1Char(' '));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// The fixtures' upright picture: wider than high, a red block in its top-left corner and a
// yellow one in its bottom-right, the rest blue. Any rotation or mirror moves the blocks.
constexpr int kUprightWidth = 48;
constexpr int kUprightHeight = 32;

// True when the file's first frame, as stored, shows that picture upright.
inline bool isUpright(const QString &Path)
{
    const QSize size = storedSize(Path);
    if (size != QSize(kUprightWidth, kUprightHeight))
        return false;
    QProcess p;
    p.start(QStringLiteral("convert"),
            {Path + QStringLiteral("[0]"), QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
             QStringLiteral("-alpha"), QStringLiteral("off"), QStringLiteral("-depth"),
             QStringLiteral("8"), QStringLiteral("rgb:-")});
    if (!p.waitForFinished(60000))
        return false;
    const QByteArray rgb = p.readAllStandardOutput();
    if (rgb.size() != kUprightWidth * kUprightHeight * 3)
        return false;
    auto at = [&rgb](int x, int y, int c) { return quint8(rgb[(y * kUprightWidth + x) * 3 + c]); };
    const bool redTopLeft = at(3, 3, 0) > 180 && at(3, 3, 2) < 90;
    const int x = kUprightWidth - 4, y = kUprightHeight - 4;
    const bool yellowBottomRight = at(x, y, 0) > 180 && at(x, y, 1) > 180 && at(x, y, 2) < 90;
    const bool blueElsewhere = at(kUprightWidth - 4, 3, 2) > 120 && at(3, y, 2) > 120;
    return redTopLeft && yellowBottomRight && blueElsewhere;
}

// PSNR in dB of Output against Source, both taken to sRGB through their own profiles by
// ImageMagick (a file without a profile counts as sRGB), Source upright. 99 for identical
// pixels; negative when either cannot be read or the sizes differ.
inline double psnrInSrgb(const QString &Source, const QString &Output, const QString &Folder)
{
    const QString srgb = kProfiles + QStringLiteral("srgb.icc");
    const QString reference = Folder + QStringLiteral("/psnr-reference.png");
    const QString candidate = Folder + QStringLiteral("/psnr-candidate.png");
    const auto toSrgb = [&srgb](const QString &From, const QString &To) {
        return magick({From + QStringLiteral("[0]"), QStringLiteral("-auto-orient"),
                       QStringLiteral("-profile"), srgb, QStringLiteral("-alpha"),
                       QStringLiteral("off"), QStringLiteral("-depth"), QStringLiteral("16"),
                       QStringLiteral("PNG48:") + To});
    };
    if (!toSrgb(Source, reference) || !toSrgb(Output, candidate))
        return -1;
    const QString text = run(QStringLiteral("compare"),
                             {QStringLiteral("-metric"), QStringLiteral("PSNR"), reference,
                              candidate, QStringLiteral("null:")},
                             true)
                             .trimmed();
    if (text == QLatin1String("inf") || text == QLatin1String("0"))
        return 99;
    bool ok = false;
    const double value = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? value : -1;
}

// Makes the sources in a temporary folder. Each maker returns the path of what it made, or an
// empty string when a tool failed.
class Fixtures
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    QString path(const QString &Name) const { return m_dir.filePath(Name); }

    // A JPEG whose stored pixels, turned by its EXIF orientation (1 to 8), show the upright
    // picture. The stored pixels are the upright ones undone by that orientation's turn.
    QString oriented(int Orientation)
    {
        static const QStringList undo[] = {{},
                                           {},
                                           {QStringLiteral("-flop")},
                                           {QStringLiteral("-rotate"), QStringLiteral("180")},
                                           {QStringLiteral("-flip")},
                                           {QStringLiteral("-transpose")},
                                           {QStringLiteral("-rotate"), QStringLiteral("270")},
                                           {QStringLiteral("-transverse")},
                                           {QStringLiteral("-rotate"), QStringLiteral("90")}};
        if (Orientation < 1 || Orientation > 8)
            return {};
        const QString out = path(QStringLiteral("orientation-%1.jpg").arg(Orientation));
        if (!magick(uprightPicture() + undo[Orientation] +
                    QStringList{QStringLiteral("-quality"), QStringLiteral("95"), out}) ||
            !exiftoolWrite(out, {QStringLiteral("-Orientation#=%1").arg(Orientation)}))
            return {};
        return out;
    }

    // A colourful photo tagged with a wide-gamut (Adobe RGB 1998-like) profile: its numbers
    // mean other colours than the same numbers in sRGB.
    QString wideGamut()
    {
        const QString out = path(QStringLiteral("wide-gamut.jpg"));
        return magick(colourful() +
                      QStringList{QStringLiteral("-profile"), kProfiles + QStringLiteral("a98.icc"),
                                  QStringLiteral("-quality"), QStringLiteral("95"), out})
                   ? out
                   : QString();
    }

    // A CMYK JPEG carrying its CMYK profile.
    QString cmyk()
    {
        const QString out = path(QStringLiteral("cmyk.jpg"));
        return magick(colourful() + QStringList{QStringLiteral("-profile"),
                                                kProfiles + QStringLiteral("srgb.icc"),
                                                QStringLiteral("-profile"),
                                                kProfiles + QStringLiteral("default_cmyk.icc"),
                                                QStringLiteral("-quality"), QStringLiteral("95"),
                                                out})
                   ? out
                   : QString();
    }

    // A photo with what a camera phone writes: date, camera, GPS (in EXIF and XMP), IPTC
    // keywords, a comment, an EXIF preview thumbnail and orientation 6.
    QString camera()
    {
        const QString thumb = path(QStringLiteral("camera-thumb.jpg"));
        const QString out = path(QStringLiteral("camera.jpg"));
        if (!magick({QStringLiteral("-size"), QStringLiteral("160x120"),
                     QStringLiteral("gradient:orange-purple"), thumb}) ||
            !magick(colourful(QStringLiteral("640x480")) +
                    QStringList{QStringLiteral("-quality"), QStringLiteral("90"), out}))
            return {};
        const bool tagged = exiftoolWrite(
            out,
            {QStringLiteral("-DateTimeOriginal=2024:05:17 10:11:12"),
             QStringLiteral("-Make=Pictrail Test"), QStringLiteral("-Model=Fixture One"),
             QStringLiteral("-Orientation#=6"), QStringLiteral("-GPSLatitude=48.8584"),
             QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=2.2945"),
             QStringLiteral("-GPSLongitudeRef=E"), QStringLiteral("-XMP:GPSLatitude=48.8584 N"),
             QStringLiteral("-XMP:GPSLongitude=2.2945 E"),
             QStringLiteral("-XMP:CreatorTool=Fixture"), QStringLiteral("-IPTC:Keywords=test"),
             QStringLiteral("-Comment=fixture comment"),
             QStringLiteral("-ThumbnailImage<=") + thumb});
        return tagged ? out : QString();
    }

    // 16 bits per channel with a graded alpha channel.
    QString deepAlpha()
    {
        const QString out = path(QStringLiteral("deep-alpha.png"));
        return magick({QStringLiteral("-size"), QStringLiteral("64x48"),
                       QStringLiteral("gradient:#102030-#f0e0d0"), QStringLiteral("("),
                       QStringLiteral("-size"), QStringLiteral("64x48"),
                       QStringLiteral("gradient:white-black"), QStringLiteral("-rotate"),
                       QStringLiteral("90"), QStringLiteral("-resize"), QStringLiteral("64x48!"),
                       QStringLiteral(")"), QStringLiteral("-compose"),
                       QStringLiteral("CopyOpacity"), QStringLiteral("-composite"),
                       QStringLiteral("-depth"), QStringLiteral("16"),
                       QStringLiteral("PNG64:") + out})
                   ? out
                   : QString();
    }

    // A three-frame animation.
    QString animation()
    {
        const QString out = path(QStringLiteral("animation.gif"));
        return magick({QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-size"),
                       QStringLiteral("40x30"), QStringLiteral("xc:red"), QStringLiteral("xc:lime"),
                       QStringLiteral("xc:blue"), QStringLiteral("-loop"), QStringLiteral("0"),
                       out})
                   ? out
                   : QString();
    }

    // A good photo whose XMP packet is not well-formed XML: ImageMagick warns of it
    // ("CorruptImageProfile ... (XMP)"), every viewer shows the picture.
    QString harmlessWarning()
    {
        const QString plain = path(QStringLiteral("harmless-plain.jpg"));
        if (!magick(colourful() +
                    QStringList{QStringLiteral("-quality"), QStringLiteral("90"), plain}))
            return {};
        QFile in(plain);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray jpeg = in.readAll();
        const QByteArray packet =
            QByteArrayLiteral("http://ns.adobe.com/xap/1.0/") + '\0' +
            QByteArrayLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\""
                              "http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                              "rdf:about=\"\"</rdf:RDF></x:xmpmeta>");
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char((packet.size() + 2) >> 8)).append(char((packet.size() + 2) & 0xFF));
        segment.append(packet);
        const QString out = path(QStringLiteral("harmless-warning.jpg"));
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(jpeg.left(2) + segment + jpeg.mid(2)) != jpeg.size() + segment.size())
            return {};
        return out;
    }

    // A JPEG cut off in the middle of its scan: the lower part of the picture is missing.
    QString damaged()
    {
        const QString whole = path(QStringLiteral("damaged-whole.jpg"));
        if (!magick(colourful() +
                    QStringList{QStringLiteral("-quality"), QStringLiteral("90"), whole}))
            return {};
        QFile in(whole);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray jpeg = in.readAll();
        const QString out = path(QStringLiteral("damaged.jpg"));
        QFile file(out);
        const QByteArray cut = jpeg.left(jpeg.size() / 2);
        return file.open(QIODevice::WriteOnly) && file.write(cut) == cut.size() ? out : QString();
    }

private:
    static QStringList uprightPicture()
    {
        return {QStringLiteral("-size"),
                QStringLiteral("%1x%2").arg(kUprightWidth).arg(kUprightHeight),
                QStringLiteral("xc:#2040c0"),
                QStringLiteral("-fill"),
                QStringLiteral("#ff0000"),
                QStringLiteral("-draw"),
                QStringLiteral("rectangle 0,0 15,11"),
                QStringLiteral("-fill"),
                QStringLiteral("#ffff00"),
                QStringLiteral("-draw"),
                QStringLiteral("rectangle %1,%2 %3,%4")
                    .arg(kUprightWidth - 16)
                    .arg(kUprightHeight - 12)
                    .arg(kUprightWidth - 1)
                    .arg(kUprightHeight - 1)};
    }

    // Saturated, smoothly varying colours: where a wrong profile shows most.
    static QStringList colourful(const QString &Size = QStringLiteral("96x64"))
    {
        return {QStringLiteral("-size"),
                Size,
                QStringLiteral("gradient:#ff2000-#00d0ff"),
                QStringLiteral("("),
                QStringLiteral("-size"),
                Size,
                QStringLiteral("gradient:#00ff40-#c000ff"),
                QStringLiteral("-rotate"),
                QStringLiteral("90"),
                QStringLiteral("-resize"),
                Size + QLatin1Char('!'),
                QStringLiteral(")"),
                QStringLiteral("-compose"),
                QStringLiteral("blend"),
                QStringLiteral("-define"),
                QStringLiteral("compose:args=50"),
                QStringLiteral("-composite")};
    }

    QTemporaryDir m_dir;
};

} // namespace fidelity
