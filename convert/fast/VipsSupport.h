#pragma once

#include "convert/fast/VipsLibrary.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionSettings.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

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
        // Without waiting: a named pipe put in the file's place since it was checked would
        // hold the open until a writer came.
        m_fd = ::open(QFile::encodeName(Path).constData(),
                      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info = {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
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
//
// It also hears libvips' other warnings, which are sorted as the tools' console text is
// (ClassifyToolWarnings): damaged pixels, or any warning when strict, fail the file, and its
// hand-over to the tools then has them judge it; the rest are notes kept with it. libjpeg's
// warnings reach the console only when the decoder is freed, on the thread that frees it, as a
// count ("read gave 1 warnings") and a copy of libvips' one error buffer, which every thread
// shares. So a count on this thread is this file's for sure, but the copied text is this file's
// only while no other watch ran meanwhile; otherwise the file is unsure and goes to the tools.
class DecodeWatch
{
public:
    DecodeWatch();
    ~DecodeWatch();
    DecodeWatch(const DecodeWatch &) = delete;
    DecodeWatch &operator=(const DecodeWatch &) = delete;
    // A tile could not be decoded since the watch began.
    bool tileFailed() const;
    // The reason for the job: libvips' error text.
    static QString Reason();

    struct Heard
    {
        QStringList failures; // the lines that fail the file ("libvips: ..."); empty if none
        QStringList notes;    // the lines that go with it as notes
        bool unsure = false;  // libvips warned of this file, but whose text it printed is unsure
    };
    // What libvips warned of since the watch began, sorted under Strict. Ask once every image
    // of the file is freed.
    Heard heard(bool Strict) const;
    // The reason for a file whose warnings are unsure.
    static QString UnsureReason();

private:
    quint64 m_start;
    quint64 m_startWarning = 0;
    std::thread::id m_thread;
    bool m_overlapped = false; // another watch ran while this one did (under the log's lock)
    friend struct WarningLog;
};

// What poppler (libvips' PDF loader) said while a conversion ran: the errors it met in a file
// ("Syntax error at position 25386: Illegal character '{'") and drew past all the same, as
// poppler's own tools print them. Its log names no file. What it logs on the thread that holds
// the watch (opening the document) is this conversion's and what it logs on another watching
// thread is not; what it logs on libvips' threads (drawing a page) may be any conversion's, so a
// damaged document drawn at the same moment costs a sound one a try on the tools, as a tile
// libvips could not decode does.
class PopplerWatch
{
public:
    PopplerWatch();
    ~PopplerWatch();
    PopplerWatch(const PopplerWatch &) = delete;
    PopplerWatch &operator=(const PopplerWatch &) = delete;
    // Poppler's messages since the watch began that may be this conversion's, one a line (the
    // first few only).
    QString messages() const;

private:
    quint64 m_start = 0;
    std::thread::id m_thread;
};

// The loaders the engine uses, by the start of their class names.
bool allowedLoader(const char *Loader);

// One target format: how libvips writes it. What the format carries is its row in
// convert/formats/; a new target is one row there and one here.
struct Target
{
    TargetId id;
    const char *operation; // the saver, to find out whether this libvips has it
    int (*save)(VipsImage *, VipsTarget *, const ConversionSettings &);
    // The same encode into memory at a quality of its own, for the lossy targets a size limit
    // applies to; null for the others. The buffer is libvips' to free (g_free).
    int (*saveBuffer)(VipsImage *, void **, size_t *, int Quality) = nullptr;

    const TargetFormat &format() const { return TargetFormatOf(id); }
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
