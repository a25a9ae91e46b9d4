// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastConverter.h"
#include "convert/fast/FastPlan.h"

#include "convert/output/ConversionJob.h"
#include "list/CameraTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

using namespace FastVips;

namespace {

// A decoded picture past this stays with each variant: a worker maps it whole beside what a
// variant makes of it, within the worker's address space.
constexpr qint64 MaxSharedBytes = qint64(512) << 20;
// Room the cache's disk keeps beside a shared picture: the outputs being written, of this file
// and of the others, must never run out of room because of one.
constexpr qint64 SpareDiskBytes = qint64(1) << 30;

// What libvips noted while it decoded the picture at Path, one a line.
QString NotesPath(const QString &Path)
{
    return Path + QStringLiteral(".notes");
}

qint64 bytesPerSample(VipsBandFormat Format)
{
    switch (Format) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR:
        return 1;
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT:
        return 2;
    case VIPS_FORMAT_COMPLEX:
    case VIPS_FORMAT_DOUBLE:
        return 8;
    case VIPS_FORMAT_DPCOMPLEX:
        return 16;
    default:
        return 4;
    }
}

} // namespace

bool FastConverter::SharesPicture(const QString &InputType)
{
    // A RAW name may hide a HEIF photo or a camera file: neither is sure before it is read.
    return ReadsType(InputType) && !isVector(InputType) && !IsCameraType(InputType) &&
           InputType != QLatin1String("RAW");
}

bool FastConverter::DecodeShared(const QList<ConversionSettings> &Variants, const QString &FileName,
                                 const QString &InputType, ToolsFallback &Tools,
                                 const QString &Path, QString *Why)
{
    const auto refuse = [&](const QString &Reason) {
        QFile::remove(Path);
        QFile::remove(NotesPath(Path));
        *Why = Reason;
        return false;
    };
    if (!SharesPicture(InputType))
        return refuse(QStringLiteral("a %1 is decoded for each variant").arg(InputType));
    if (!Start())
        return refuse(StartError());
    // Each variant's own plan, from the header, as its conversion makes it: the variants the
    // tools take instead do not count, and the largest of the others sets the shrink on load.
    int shrink = 8;
    int used = 0;
    bool strict = false;
    for (const ConversionSettings &s : Variants) {
        if (s.Engine != EngineFast || !WritesFormat(s.SaveFormat))
            continue;
        ConversionJob job;
        job.settings = s;
        FastConverter variant(job, Tools);
        Plan p;
        if (variant.plan(s, FileName, InputType, -1, &p) != Converted)
            continue;
        ++used;
        strict = strict || s.Strict;
        shrink = std::min(shrink, p.jpegShrink);
    }
    // A picture only one variant would read saves nothing.
    if (used < 2)
        return refuse(QStringLiteral("fewer than two variants are made by the fast engine"));

    const DecodeWatch decoding;
    {
        InputFile file(FileName);
        Ref<VipsSource> source(file.source());
        if (!source)
            return refuse(QStringLiteral("cannot read %1").arg(FileName));
        const char *loader = lib->vips_foreign_find_load_source(source.get());
        if (!loader || !allowedLoader(loader)) {
            lib->vips_error_clear();
            return refuse(QStringLiteral("libvips does not read it"));
        }
        // As the variants load it: a cut file fails here (strict, any warning does), and each
        // variant then meets that on its own.
        QByteArray options = strict ? "fail_on=warning" : "fail_on=truncated";
        if (shrink > 1 && QByteArray(loader).startsWith("VipsForeignLoadJpeg"))
            options += ",shrink=" + QByteArray::number(shrink);
        Ref<VipsImage> loaded(lib->vips_image_new_from_source(
            source.get(), options.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        if (!loaded)
            return refuse(QStringLiteral("libvips: ") + takeVipsError());
        VipsImage *image = loaded.get();
        if (lib->vips_image_get_n_pages(image) > 1)
            return refuse(QStringLiteral("a picture of several frames or pages is decoded for "
                                         "each variant"));
        const qint64 bytes =
            qint64(image->Xsize) * image->Ysize * image->Bands * bytesPerSample(image->BandFmt);
        if (bytes > MaxSharedBytes)
            return refuse(QStringLiteral("a decoded picture of %1 MiB is decoded for each variant")
                              .arg(bytes >> 20));
        const QStorageInfo disk(QFileInfo(Path).absolutePath());
        if (disk.bytesAvailable() < bytes + SpareDiskBytes)
            return refuse(QStringLiteral("the cache's disk has no room to share the picture"));
        // The mark of a sequential load would follow the picture into a format read at random.
        Ref<VipsImage> copy;
        if (lib->vips_copy(image, copy.out(), nullptr) != 0)
            return refuse(QStringLiteral("libvips: ") + takeVipsError());
        lib->vips_image_remove(copy.get(), "vips-sequential");
        if (lib->vips_image_write_to_file(copy.get(), QFile::encodeName(Path).constData(),
                                          nullptr) != 0)
            return refuse(QStringLiteral("libvips: ") + takeVipsError());
    }
    // Heard once the decoder is freed. Damage (anything, when strict) is left to each variant to
    // meet as alone; a note goes with the picture, for every variant to keep as alone.
    const DecodeWatch::Heard heard = decoding.heard(strict);
    lib->vips_thread_shutdown();
    if (decoding.tileFailed() || heard.unsure || !heard.failures.isEmpty())
        return refuse(QStringLiteral("libvips warned of the decode"));
    if (!heard.notes.isEmpty()) {
        QFile notes(NotesPath(Path));
        const QByteArray text = heard.notes.join(QLatin1Char('\n')).toUtf8();
        if (!notes.open(QIODevice::WriteOnly) || notes.write(text) != text.size()) {
            QFile::remove(notes.fileName());
            return refuse(QStringLiteral("cannot keep what libvips noted of the decode"));
        }
    }
    return true;
}

QStringList FastConverter::SharedNotes(const QString &Path)
{
    QFile notes(NotesPath(Path));
    if (!notes.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(notes.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
