// What keeping metadata costs per file: a 12-megapixel camera JPEG (EXIF with a preview
// thumbnail and GPS, XMP, a wide-gamut profile) is converted to JPG the way the JPG route does
// (ImageMagick to a bitmap, cjpeg), then the kept metadata is written into the result with
// Exiv2, and the blocks extracted for an encoder. Prints the conversion's time, the metadata
// step's, and their ratio. Target: the metadata step adds at most 5 percent.
//
// Usage: bench_metadata [rounds]   (default 5)
#include "convert/output/Contract.h"
#include "convert/output/Metadata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Waits without a time limit (-1). A tool that cannot be started makes waitForFinished return
// false, and the exit code is only looked at after a normal exit, since a crash leaves none that
// means anything. The merged output stays in the QProcess and is not printed.
bool runTool(const QString &Tool, const QStringList &Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Tool, Args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; max raises it to 1, so the averages below never
    // divide by zero.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString source = dir.filePath(QStringLiteral("camera.jpg"));
    const QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
    const QString profile = QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc");
    // The order matters: exiftool runs last because it edits the photo made by the first call and
    // embeds the thumbnail made by the second ('<=' reads a tag's value from a file).
    if (!runTool(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("plasma:"),
                  QStringLiteral("-profile"), profile, QStringLiteral("-quality"),
                  QStringLiteral("90"), source}) ||
        !runTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("160x120"),
                                             QStringLiteral("plasma:"), thumb}) ||
        !runTool(QStringLiteral("exiftool"),
                 {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                  QStringLiteral("-DateTimeOriginal=2024:05:17 10:11:12"),
                  QStringLiteral("-Make=Bench"), QStringLiteral("-GPSLatitude=48.8"),
                  QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-XMP:CreatorTool=Bench"),
                  QStringLiteral("-ThumbnailImage<=") + thumb, source})) {
        std::fprintf(stderr, "cannot make the source\n");
        return 1;
    }

    // Set by hand to match the profile embedded above; nothing here examines the source for it.
    SourceColour colour;
    colour.HasProfile = true;
    colour.RgbProfile = true;
    ConversionSettings settings;
    // Drops GPS but keeps the rest, so the position written into the source gives the filter
    // something to remove.
    settings.Metadata = QStringLiteral("no-location");
    const ConversionContract contract = ContractFor(settings, QStringLiteral("JPG"), colour);

    qint64 convertMs = 0, writeUs = 0, extractUs = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString bitmap = dir.filePath(QStringLiteral("decoded.bmp"));
        const QString output = dir.filePath(QStringLiteral("out.jpg"));
        // Done before the clock starts, so no round begins with the finished file of the round
        // before and the removal is not timed.
        QFile::remove(output);
        QElapsedTimer timer;
        timer.start();
        // The time includes starting both processes and passing the picture between them as a
        // file. [0] takes the first picture only, and BMP3 asks for a version 3 bitmap, which
        // cjpeg can read.
        if (!runTool(QStringLiteral("convert"),
                     {source + QStringLiteral("[0]"), QStringLiteral("-auto-orient"),
                      QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                      QStringLiteral("-compress"), QStringLiteral("none"), QStringLiteral("-type"),
                      QStringLiteral("TrueColor"), QStringLiteral("BMP3:") + bitmap}) ||
            !runTool(QStringLiteral("cjpeg"), {QStringLiteral("-quality"), QStringLiteral("75"),
                                               QStringLiteral("-outfile"), output, bitmap}))
            return 1;
        convertMs += timer.elapsed();

        timer.restart();
        QString error;
        if (!WriteKeptMetadata(source, output, contract, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // Counted in microseconds, because whole milliseconds would cut too much off a short step:
        // 2.7 ms adds 2700 here but would add only 2 in the unit of convertMs.
        writeUs += timer.nsecsElapsed() / 1000;

        timer.restart();
        MetadataFiles files;
        if (!ExtractKeptMetadata(source, contract, dir.path(), &files, &error))
            return 1;
        extractUs += timer.nsecsElapsed() / 1000;
    }
    // All three averages are in milliseconds. Over 5 rounds, 4500 ms of conversion give 900 and
    // 13500 microseconds of writing give 2.7, printed as 0.30 %.
    const double convert = double(convertMs) / rounds;
    const double write = double(writeUs) / rounds / 1000.0;
    const double extract = double(extractUs) / rounds / 1000.0;
    std::printf("12 MP JPEG to JPG, %d rounds\n", rounds);
    std::printf("  conversion (ImageMagick + cjpeg): %8.1f ms\n", convert);
    std::printf("  WriteKeptMetadata:                %8.2f ms (%.2f %%)\n", write,
                100.0 * write / convert);
    // The share is taken of the conversion alone; the write time is not part of it.
    std::printf("  ExtractKeptMetadata:              %8.2f ms (%.2f %%)\n", extract,
                100.0 * extract / convert);
    return 0;
}
