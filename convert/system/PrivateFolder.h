#pragma once

#include <QString>

#include <memory>

class QLockFile;

// A folder of this program's own in the cache folder, "<prefix>-XXXXXX", with a lock file beside
// it ("<prefix>-XXXXXX.lock") held for as long as the object lives. The lock names the process
// that owns the folder, so a folder left behind by a process that ended without cleaning up (a
// crash, a kill, a power cut) can be told from one that a live process uses, by this program
// and by a second one running at the same time. The folder goes with the object, and everything
// in it; the lock after it.
class PrivateFolder
{
public:
    explicit PrivateFolder(const QString &Prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // False when no folder could be made.
    bool isValid() const { return !m_path.isEmpty(); }
    // The folder, without a trailing '/'; empty when it could not be made.
    QString path() const { return m_path; }

    // Notes an output in the making: Claim, the empty file that holds its name, and Hidden, the
    // file a tool writes until it is complete. Should this program end before the conversion
    // does, ReclaimLeftovers then removes Hidden, and Claim as long as it is still empty.
    void noteOutput(const QString &Claim, const QString &Hidden);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Removes the private folders in the cache folder that no live process holds, with their lock
// files: what a run that did not end normally left behind, including the outputs it noted as in
// the making (see noteOutput). Folders of live processes, this one included, stay. Called when
// the program starts and when a run starts.
void ReclaimLeftovers();
