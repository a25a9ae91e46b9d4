#include "convert/fast/VipsLibrary.h"

#include "convert/fast/VipsProbe.h"

#include "convert/fast/FastConverter.h"
#include "convert/tools/RasterCoders.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void EnableRasterLoaders(const VipsLibrary &Library)
{
    for (const RasterCoder &coder : RasterCoders()) {
        if (coder.VipsLoader)
            Library.vips_operation_block_set(coder.VipsLoader, FALSE);
    }
}

QString ProbeWithVips(const QString &Path)
{
    const RasterCoder *coder = RasterCoderForHead(ReadRasterHead(Path));
    if (!coder || !coder->VipsLoader || !FastConverter::Start())
        return {};
    // Start() let the allow-list's loaders in.
    const VipsLibrary *lib = VipsLibrary::Load(nullptr);

    // From an open regular file, as the fast engine reads it: libvips never sees the name, so
    // nothing in it is taken for options.
    const int fd =
        ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat info;
    VipsSource *source = nullptr;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        source = lib->vips_source_new_from_descriptor(fd);
    ::close(fd); // libvips keeps a descriptor of its own
    if (!source)
        return {};

    QString type;
    const char *loader = lib->vips_foreign_find_load_source(source);
    if (loader && QByteArray(loader).startsWith(coder->VipsLoader)) {
        // The header only: nothing is decoded.
        VipsImage *image =
            lib->vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        if (image && image->Xsize > 0 && image->Ysize > 0)
            type = QLatin1String(coder->Name);
        if (image)
            lib->g_object_unref(image);
    }
    lib->g_object_unref(source);
    lib->vips_error_clear();
    lib->vips_thread_shutdown();
    return type;
}
