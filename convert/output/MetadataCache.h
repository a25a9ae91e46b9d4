#pragma once

#include <QString>

#include <optional>
#include <utility>

// What tells one version of a file from another without reading it: where it lives and when it
// last changed. A file rewritten in place, renamed over or touched gets another stamp.
struct FileStamp
{
    bool Valid = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Bytes = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;

    static FileStamp Of(const QString &Path);
    bool operator==(const FileStamp &) const = default;
};

// While one lives, what this thread reads of Source's colour and metadata is read once: a
// conversion asks for them several times over (the plan, the contract, the writer), and each
// read through Exiv2 opens and walks the whole file again. Only the user's source is kept, never
// a file the conversion itself writes (an intermediate may be rewritten within the file
// system's clock tick, and its stamp would not tell). Scopes do not nest.
class SourceReadScope
{
public:
    explicit SourceReadScope(const QString &Source);
    ~SourceReadScope();
    SourceReadScope(const SourceReadScope &) = delete;
    SourceReadScope &operator=(const SourceReadScope &) = delete;

    // The source kept in this thread's scope, empty outside one; and the scope's number, which
    // no later scope of the thread shares.
    static QString Current();
    static quint64 Generation();
};

// One thread's last read of one kind, kept for the source of the thread's SourceReadScope.
template<typename T> class LastRead
{
public:
    // The value for Path, from Read() unless it is the one kept.
    template<typename Reader> T get(const QString &Path, Reader &&Read)
    {
        const QString kept = SourceReadScope::Current();
        if (kept.isEmpty() || kept != Path) {
            m_value.reset();
            return std::forward<Reader>(Read)();
        }
        const FileStamp stamp = FileStamp::Of(Path);
        const quint64 generation = SourceReadScope::Generation();
        if (stamp.Valid && m_value && m_generation == generation && m_stamp == stamp)
            return *m_value;
        T value = std::forward<Reader>(Read)();
        m_value.reset();
        if (stamp.Valid) {
            m_generation = generation;
            m_stamp = stamp;
            m_value = value;
        }
        return value;
    }

private:
    quint64 m_generation = 0;
    FileStamp m_stamp;
    std::optional<T> m_value;
};
