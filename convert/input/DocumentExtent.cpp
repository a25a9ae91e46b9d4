#include "convert/input/DocumentExtent.h"

#include "convert/system/Runner.h"
#include "convert/system/SourceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Larger files are not read whole here; Ghostscript measures them.
constexpr qint64 kMaxReadBytes = qint64(64) << 20;

bool isDelimiter(char C)
{
    return QByteArrayView(" \t\r\n\f\0", 6).contains(C) || QByteArrayView("[]<>/()%{}").contains(C);
}

qsizetype skipBlanks(QByteArrayView Data, qsizetype At)
{
    while (At < Data.size() && QByteArrayView(" \t\r\n\f\0", 6).contains(Data[At]))
        ++At;
    return At;
}

// Reads a PDF number at At; false when none is there.
bool readNumber(QByteArrayView Data, qsizetype *At, double *Value)
{
    qsizetype at = skipBlanks(Data, *At);
    const qsizetype start = at;
    while (at < Data.size() && !isDelimiter(Data[at]))
        ++at;
    bool ok = false;
    *Value = QByteArray(Data.sliced(start, at - start).data(), at - start).toDouble(&ok);
    *At = at;
    return ok && at > start && std::isfinite(*Value);
}

// Keeps the page that decides: the first one past the pixel limit, else the largest.
void addPage(InputExtent *Extent, double WidthPoints, double HeightPoints, double Dpi)
{
    const qint64 width = PointsToPixels(WidthPoints, Dpi);
    const qint64 height = PointsToPixels(HeightPoints, Dpi);
    const bool tooLarge = !PixelLimitReason(width, height).isEmpty();
    const bool wasTooLarge =
        Extent->Known && !PixelLimitReason(Extent->Width, Extent->Height).isEmpty();
    const bool larger = width * height > Extent->Width * Extent->Height;
    if (!Extent->Known || (tooLarge && !wasTooLarge) || (tooLarge == wasTooLarge && larger)) {
        Extent->Width = width;
        Extent->Height = height;
    }
    Extent->Known = true;
}

} // namespace

InputExtent ReadPdfExtentData(QByteArrayView Data, double Dpi)
{
    // What cannot be seen in the clear leaves the answer to Ghostscript.
    // A file saved again with its changes appended (/Prev) keeps the old copies of the pages it
    // changed or removed, so its page objects outnumber its pages.
    if (Data.indexOf(QByteArrayView("/ObjStm")) >= 0 || Data.indexOf(QByteArrayView("/Prev")) >= 0)
        return {};
    // A page's /UserUnit scales its box (1/72 inch times the unit): read here for a document of
    // one page, where there is no doubt which box it scales; Ghostscript answers for others.
    double userUnit = 1;
    const QByteArrayView unitKey("/UserUnit");
    const qsizetype unitAt = Data.indexOf(unitKey);
    if (unitAt >= 0) {
        qsizetype at = unitAt + unitKey.size();
        if (Data.indexOf(unitKey, at) >= 0 || !readNumber(Data, &at, &userUnit) || userUnit <= 0)
            return {};
    }
    InputExtent extent;
    const QByteArrayView key("/MediaBox");
    for (qsizetype at = Data.indexOf(key); at >= 0; at = Data.indexOf(key, at)) {
        at = skipBlanks(Data, at + key.size());
        if (at >= Data.size() || Data[at] != '[')
            return {}; // given by reference
        ++at;
        double box[4];
        for (double &value : box) {
            if (!readNumber(Data, &at, &value))
                return {};
        }
        addPage(&extent, (box[2] - box[0]) * userUnit, (box[3] - box[1]) * userUnit, Dpi);
    }
    if (!extent.Known)
        return {};
    // Pages are the objects of type /Page (not /Pages).
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    extent.Frames = QString::fromLatin1(Data.data(), Data.size()).count(page);
    // Boxes without a page to go with them are not a count.
    if (extent.Frames == 0 || (unitAt >= 0 && extent.Frames != 1))
        return {};
    return extent;
}

InputExtent ReadPdfExtent(const QString &Path, double Dpi)
{
    // Bounded whatever size the file claims: a device or a growing file claims none.
    const SourceBytes bytes = ReadSourceBytes(Path, kMaxReadBytes);
    if (!bytes.Error.isEmpty() || bytes.TooLarge)
        return {};
    return ReadPdfExtentData(bytes.Data, Dpi);
}

InputExtent ReadPdfExtentWithGhostscript(const QString &GhostscriptPath, const QString &Path,
                                         double Dpi, const std::atomic_bool *Stop)
{
    // The count and the boxes of the interpreter that renders the pages, and nothing else: its
    // pdf_info program also lists the fonts, and stops at the first it cannot name (a Type 3
    // font of a TeX manual), after the first page. The file's name reaches Ghostscript as the
    // value of File, never inside the program's text.
    const QString file = QFileInfo(Path).absoluteFilePath();
    static const QString program = QStringLiteral(
        "File (r) file runpdfbegin (Pages: ) print pdfpagecount = "
        "1 1 pdfpagecount { dup pdfgetpage dup /Rotate pget not { 0 } if exch "
        "dup /UserUnit pget not { 1 } if exch "
        "dup /CropBox pget { exch pop true } { /MediaBox pget } ifelse "
        "{ (Page ) print 4 -1 roll =print ( Box: ) print ==only ( UserUnit: ) print =only "
        "( Rotate: ) print = } "
        "{ pop pop pop } ifelse } for "
        "runpdfend");
    const ToolRun run = RunTool(GhostscriptPath,
                                {QStringLiteral("-dNODISPLAY"), QStringLiteral("-dSAFER"),
                                 QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                 QStringLiteral("-q"), QStringLiteral("--permit-file-read=") + file,
                                 QStringLiteral("-sFile=") + file, QStringLiteral("-c"), program},
                                ToolRunOptions{Stop, {}, ToolTimeBaseMs});
    // A count is taken only from a run that ended well and said nothing of errors: Ghostscript
    // repairs what it can of a damaged file and counts what it found, which may be fewer pages
    // than the file had.
    static const QRegularExpression pages(QStringLiteral("^Pages: (\\d+)$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch count = pages.match(run.Output);
    if (!run.succeeded() || !count.hasMatch() || run.Output.contains(QLatin1String("Error")) ||
        run.Output.contains(QLatin1String("****")))
        return {};
    static const QRegularExpression pageBox(
        QStringLiteral("^Page (\\d+) Box: "
                       "\\[\\s*(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s*\\] "
                       "UserUnit: ([\\d.]+) Rotate: (-?\\d+)$"),
        QRegularExpression::MultilineOption);
    InputExtent extent;
    qint64 boxes = 0;
    auto match = pageBox.globalMatch(run.Output);
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        if (m.captured(1).toLongLong() != ++boxes)
            return {};
        // Ghostscript renders a page at its /UserUnit, so the pixels are counted so too.
        const double unit = m.captured(6).toDouble();
        const double width = std::abs(m.captured(4).toDouble() - m.captured(2).toDouble()) * unit;
        const double height = std::abs(m.captured(5).toDouble() - m.captured(3).toDouble()) * unit;
        addPage(&extent, width, height, Dpi);
        const auto side = [Dpi](double Points) {
            return int(std::min<qint64>(PointsToPixels(Points, Dpi), 1 << 30));
        };
        // A page turned a quarter comes out of the renderer on its side.
        const bool turned = ((m.captured(7).toInt() % 360) + 360) % 180 == 90;
        extent.Pages << (turned ? QSize(side(height), side(width))
                                : QSize(side(width), side(height)));
    }
    // Every page must have shown its box, or the largest page is not known.
    if (boxes == 0 || boxes != count.captured(1).toLongLong())
        return {};
    extent.Frames = boxes;
    return extent;
}

InputExtent ReadEpsExtentData(QByteArrayView Data, double Dpi)
{
    if (Data.startsWith("%PDF"))
        return ReadPdfExtentData(Data, Dpi);
    const QByteArrayView key("%%BoundingBox:");
    qsizetype at = Data.indexOf(key);
    if (at < 0)
        return {};
    if (Data.sliced(at + key.size()).trimmed().startsWith("(atend)"))
        at = Data.lastIndexOf(key);
    at += key.size();
    double box[4];
    for (double &value : box) {
        if (!readNumber(Data, &at, &value))
            return {};
    }
    InputExtent extent;
    addPage(&extent, box[2] - box[0], box[3] - box[1], Dpi);
    extent.Frames = 1;
    return extent;
}

InputExtent ReadEpsExtent(const QString &Path, double Dpi)
{
    // The header comments are at the start; a deferred box stands in the trailer at the end.
    QFile file;
    if (!OpenSource(file, Path))
        return {};
    if (file.size() <= kMaxReadBytes)
        return ReadEpsExtentData(file.read(kMaxReadBytes), Dpi);
    constexpr qint64 part = 1 << 20;
    QByteArray data = file.read(part);
    file.seek(file.size() - part);
    data += '\n' + file.read(part);
    return ReadEpsExtentData(data, Dpi);
}
