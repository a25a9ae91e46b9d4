#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// A folder of this program's own in the cache folder, "<prefix>-XXXXXX", with a lock file beside
// it ("<prefix>-XXXXXX.lock") held for as long as the object lives. The lock names the process
// that owns the folder, so a folder left behind by a process that ended without cleaning up (a
// crash, a kill, a power cut) can be told from one that a live process uses, by this program
// and by a second one running at the same time. The folder goes with the object, and everything
// in it; the lock after it. A folder made where the cache folder lies inside another private
// folder (a fast-engine worker's, inside its parent's) takes no lock of its own: the outer
// folder's lock governs it, and ReclaimNestedLeftovers reclaims it.
//
// The cache folder is used only when it is private (see PrivateCacheBase): the notes in it decide
// what a later start deletes, so no one else may write there. Every removal works from the
// folders' own handles and never follows a symbolic link: a folder swapped for a link to another
// one leaves that other one as it was.
class PrivateFolder
{
public:
    explicit PrivateFolder(const QString &Prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // False when no folder could be made; error() then says why.
    bool isValid() const { return !m_path.isEmpty(); }
    // The folder, without a trailing '/'; empty when it could not be made.
    QString path() const { return m_path; }
    // Why no folder could be made: "the cache folder ... is writable by others", ...
    QString error() const { return m_error; }

    enum class Kind {
        Claim,  // the empty file that holds an output's name: removed while it is still empty
        Hidden, // the file a tool writes until it is complete: removed
        Placed, // a finished output that is only part of the file's outputs (a document's page):
                // removed while it is still that file, as a stop removes it
    };
    // Notes a file this conversion has just created, with its device and inode, so that should
    // this program end before the conversion does, ReclaimLeftovers removes it, but only while
    // the same file is still under that name (a finished output moved over a claim, or a file
    // someone else put there, stays). Called the moment the file exists. False when the note
    // could not be written or Path cannot be examined.
    bool noteCreated(const QString &Path, Kind What);

    // Notes an output in the making: Claim, the empty file that holds its name (already made),
    // and Hidden, the file a tool writes until it is complete (about to be made, so it is noted
    // by name: ReclaimLeftovers removes it only while it is a plain file of this user under a
    // hidden output's name, ".<stem>.pictrail-XXXXXX.<ext>").
    void noteOutput(const QString &Claim, const QString &Hidden);

    // Empties the folder for another conversion of this process, its notes cleared, as its removal
    // would leave things. False when it cannot be made empty or is no longer the folder under its
    // name: it is then removed with the object, as ever.
    bool recycle();

private:
    bool appendNote(const QByteArray &Line);

    QString m_path;
    QString m_name;
    QString m_error;
    int m_baseFd = -1;
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_lock;
};

// The cache folder for private folders, without a trailing '/': created with mode 0700 when
// missing; an existing one is used only when it belongs to this user and neither its group nor
// others may write to it (it is then made 0700). Empty, with *Reason set, when it is refused or
// cannot be made. Nothing is deleted in a refused folder.
QString PrivateCacheBase(QString *Reason = nullptr);

// Removes the private folders in the cache folder that no live process holds, with their lock
// files: what a run that did not end normally left behind, including the outputs it noted as in
// the making (see noteCreated, noteOutput). Folders of live processes, this one included, stay.
// Called when the program starts and when a run starts. Returns why the cache folder was refused
// (see PrivateCacheBase), empty otherwise.
QString ReclaimLeftovers();

// What the private folders below Folder noted as in the making (a worker process's, whose cache
// folder is inside its parent's private folder, so the parent's lock governs them), reclaimed at
// once after the worker died while this program goes on: hidden files and placed pages go; the
// claims still standing (empty, the same file) are returned, so the caller can hand them on under
// the same names or drop them (see dropClaim). ReclaimLeftovers reclaims such nested folders too.
QStringList ReclaimNestedLeftovers(const QString &Folder);
