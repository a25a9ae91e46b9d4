// What the header check before the tools costs per file, against what asking ImageMagick or
// Ghostscript would cost: each file is checked many times and the mean printed. The hostile files
// of the limits (a 100000-pixel PNG header, a GIF of 20000 frames, a 200-inch PDF page, a
// 100000-point EPS) are among them, made small here.
#include "convert/input/DocumentExtent.h"
#include "convert/input/InputLimits.h"
#include "convert/input/RasterExtent.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

// Gives the four bytes of Value with the highest first, whatever the host's byte order, as PNG
// stores its numbers: 13 becomes 00 00 00 0D.
QByteArray be32(quint32 Value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(Value, bytes.data());
    return bytes;
}

// Builds a 1 x 1 GIF by repeating one 23-byte frame: 8 bytes of graphic control, 10 of image
// descriptor, 5 of image data. With the 13-byte header and the closing 0x3b, 20000 frames take
// 460014 bytes. The lengths are passed explicitly because the literals contain zero bytes, at
// which QByteArray would otherwise stop.
QByteArray gifOfFrames(int Frames)
{
    QByteArray data("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    for (int i = 0; i < Frames; ++i)
        data += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00"
                           "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                           "\x02\x02\x44\x01\x00",
                           23);
    return data + '\x3b';
}

void write(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    if (file.open(QIODevice::WriteOnly))
        file.write(Data);
}

// Times the whole loop once and divides, so a short call is not lost in the clock's resolution:
// 200 runs in 3,000,000 ns give 15 us. Runs must be above zero.
template<typename F> double meanMicroseconds(int Runs, F &&Call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Runs; ++i)
        Call();
    return double(timer.nsecsElapsed()) / 1000.0 / Runs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString magick = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    const auto path = [&dir](const char *Name) { return dir.filePath(QLatin1String(Name)); };

    // This picture has to come first: the JPEG and the TIFF below are converted from it, and
    // execute() waits until each is written.
    QProcess::execute(magick, {"-size", "4000x3000", "plasma:", "-depth", "8", path("photo.png")});
    QProcess::execute(magick, {path("photo.png"), path("photo.jpg")});
    QProcess::execute(magick, {path("photo.png"), "-resize", "10%", path("photo.tiff")});
    QProcess::execute(magick,
                      {"-size", "64x64", "xc:red", "xc:blue", "xc:green", path("anim.gif")});
    // Only a signature and an IHDR chunk, 33 bytes in all: the 13 counts width, height and five
    // zero bytes, and the last four stand where the checksum goes. No pixel data follows.
    write(path("huge.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(100000) +
                                be32(100000) + QByteArray(5, '\0') + be32(0));
    write(path("many.gif"), gifOfFrames(20000));
    // 14400 points at 72 to the inch are 200 inches, which at 384 dpi makes 76800 pixels a side.
    write(path("big.pdf"), "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type"
                           "/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R"
                           "/MediaBox[0 0 14400 14400]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    write(path("big.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100000 100000\nshowpage\n");
    // The comment pushes the svg element beyond the first 1024 bytes, so its size is not found at
    // the very start.
    write(path("big.svg"),
          "<!-- " + QByteArray(1024, 'c') + " -->\n<svg width='100000' height='100000'/>");

    struct Case
    {
        const char *Name;
        const char *Type;
        double Dpi;
    };
    const Case cases[] = {
        {"photo.png", "PNG", 96}, {"photo.jpg", "JPG", 96}, {"anim.gif", "GIF", 96},
        {"huge.png", "PNG", 96},  {"many.gif", "GIF", 96},  {"big.pdf", "PDF", 384},
        {"big.eps", "EPS", 96},   {"big.svg", "SVG", 96},   {"photo.tiff", "TIFF", 96}};
    std::printf("%-12s %12s  %s\n", "file", "check (us)", "result");
    for (const Case &c : cases) {
        QString reason;
        // Each run overwrites reason, so the last result is printed; an empty one means the file
        // passed.
        const double us = meanMicroseconds(
            200, [&] { reason = CheckInputLimits(path(c.Name), QLatin1String(c.Type), c.Dpi); });
        std::printf("%-12s %12.1f  %s\n", c.Name, us,
                    reason.isEmpty() ? "passes" : qPrintable(reason));
    }
    std::printf("\nasking the tools instead:\n");
    for (const char *name : {"photo.png", "photo.tiff", "anim.gif"}) {
        const double us = meanMicroseconds(10, [&] { ReadExtentWithTool(magick, path(name)); });
        std::printf("%-12s %12.1f  ImageMagick -ping\n", name, us);
    }
    // Uses the same 384 dpi as the big.pdf case above, so the two times compare like with like.
    const double gsUs =
        meanMicroseconds(5, [&] { ReadPdfExtentWithGhostscript(gs, path("big.pdf"), 384); });
    std::printf("%-12s %12.1f  Ghostscript page boxes\n", "big.pdf", gsUs);
    return 0;
}
