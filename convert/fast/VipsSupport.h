#pragma once

#include "convert/fast/VipsLibrary.h"
#include "convert/output/ConversionSettings.h"

#include <QFile>
#include <QString>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// What the fast engine needs around libvips: starting it once, owning its objects, reading a
// file safely, its error text, and the table of target formats it writes.
namespace FastVips {

// libvips' functions, once Start() has loaded them.
extern const VipsLibrary *lib;

// Starts libvips once for the process (any thread; later calls wait for the first). False when
// it cannot start; StartError() then says why.
bool Start();
QString StartError();

// Owns one reference to a GObject (a VipsImage, VipsSource or VipsTarget).
template<typename T> class Ref
{
public:
    Ref() = default;
    explicit Ref(T *object)
        : m_object(object)
    {}
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For a libvips call that hands back a new reference.
    T **out()
    {
        reset();
        return &m_object;
    }
    void swap(Ref &Other) { std::swap(m_object, Other.m_object); }
    void reset()
    {
        if (m_object)
            lib->g_object_unref(m_object);
        m_object = nullptr;
    }

private:
    T *m_object = nullptr;
};

// An input file opened for reading, only when it is a regular file.
class InputFile
{
public:
    explicit InputFile(const QString &Path)
    {
        m_fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat info = {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    bool isOpen() const { return m_fd >= 0; }
    // A fresh source over the file from its start; libvips keeps its own descriptor.
    VipsSource *source() const
    {
        if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return nullptr;
        return lib->vips_source_new_from_descriptor(m_fd);
    }

private:
    int m_fd = -1;
};

// libvips' own error text (its first lines), cleared for the next call.
QString takeVipsError();

// Whether libvips failed to decode part of a picture while a conversion ran. Reading a file front
// to back, libvips paints a tile it cannot decode (a cut or damaged file) black and stops; with
// more threads than tiles left, the save after it still reports success and only a warning tells.
// The warning names no picture, so a watch sees every job's: a damaged file converted at the same
// moment costs a sound one a try on the tools, never a grey patch in an output.
class DecodeWatch
{
public:
    DecodeWatch();
    // A tile could not be decoded since the watch began.
    bool tileFailed() const;
    // The reason for the job: libvips' error text.
    static QString Reason();

private:
    quint64 m_start;
};

// The loaders the engine uses, by the start of their class names.
bool allowedLoader(const char *Loader);

// One target format: how libvips writes it. A new target is one row.
struct Target
{
    const char *format;    // as in ConversionSettings::SaveFormat
    const char *operation; // the saver, to find out whether this libvips has it
    bool allFrames;        // animated targets take every frame, the others the first
    bool alpha;            // keeps transparency (else the colour under it shows)
    int (*save)(VipsImage *, VipsTarget *, const ConversionSettings &);
    // The same encode into memory at a quality of its own, for the lossy targets a size limit
    // applies to; null for the others. The buffer is libvips' to free (g_free).
    int (*saveBuffer)(VipsImage *, void **, size_t *, int Quality) = nullptr;
};

// The row of Format, in any letter case; null when the engine does not write it.
const Target *findTarget(const QString &Format);

// This libvips has the operation (a saver, say).
bool hasOperation(const char *Name);

// Marks the pipeline killed once the stop flag (Stop) is set, so libvips ends it between two
// tiles.
void onEval(VipsImage *Image, VipsProgress *, gpointer Stop);
// Connects the run's stop flag to Image, so libvips ends its pipeline between two tiles.
void WatchStop(const std::atomic_bool *Stop, VipsImage *Image);

// Types whose files may hold several frames of one size.
bool animated(const QString &InputType);

bool isVector(const QString &InputType);

} // namespace FastVips
