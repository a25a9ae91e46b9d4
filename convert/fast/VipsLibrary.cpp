#include "convert/fast/VipsLibrary.h"

#include <QLibrary>

#include <mutex>

namespace {

std::once_flag loadOnce;
VipsLibrary functions;
const VipsLibrary *loaded = nullptr;
QString loadError;

void load()
{
    // By its soname (from the build), found where the dynamic linker would find a linked
    // libvips, so the program takes the libvips it was built against. Never unloaded: libvips'
    // threads and types live as long as the process.
    auto *library = new QLibrary(QStringLiteral(PICTRAIL_VIPS_SONAME));
    if (!library->load()) {
        loadError = QStringLiteral("libvips cannot be loaded (%1)").arg(library->errorString());
        delete library;
        return;
    }
    QStringList missing;
#define PICTRAIL_VIPS_RESOLVE(name)                                                                \
    functions.name = reinterpret_cast<decltype(functions.name)>(library->resolve(#name));          \
    if (!functions.name)                                                                           \
        missing << QStringLiteral(#name);
    PICTRAIL_VIPS_FUNCTIONS(PICTRAIL_VIPS_RESOLVE)
#undef PICTRAIL_VIPS_RESOLVE
    if (!missing.isEmpty()) {
        loadError = missing.size() == 1
                        ? QStringLiteral("this libvips lacks %1").arg(missing.first())
                        : QStringLiteral("this libvips lacks %1 and %2 more")
                              .arg(missing.first())
                              .arg(missing.size() - 1);
        return;
    }
    loaded = &functions;
}

} // namespace

const VipsLibrary *VipsLibrary::Load(QString *Error)
{
    std::call_once(loadOnce, load);
    if (!loaded && Error)
        *Error = loadError;
    return loaded;
}
