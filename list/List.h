#pragma once

#include <QString>

#include <functional>

class FileListModel;

// Offers Path to the list: a file is added through AddListEntry; a folder (a link to a folder
// included) is walked depth-first in the order the file system lists its entries, hidden and
// system entries included, and every file in it is offered. A folder reached through a link
// back into one of the folders being walked is not entered again, so the walk always ends.
// A folder that cannot be listed adds nothing; an empty path names nothing and adds nothing.
void AddPath(FileListModel *List, const QString &Path);

// The walk AddPath makes, for callers that keep their own list (the command line): Visit gets
// every file Path names, in the same order, with Folder = Path when Path is a folder (the file
// was found below it) and empty when Path names the file itself. Files are not opened. The walk
// goes from folder handle to folder handle, so it reaches files whose paths are longer than the
// system can open (see IsPathTooLong). Unlisted, when set, hears of each folder (with a trailing
// '/') that could not be opened or listed, with the system's reason: the files in it are not
// offered, and a caller that counts every file must count that folder instead.
using WalkVisit = std::function<void(const QString &File, const QString &Folder)>;
using WalkUnlisted = std::function<void(const QString &Folder, const QString &Reason)>;
void WalkPath(const QString &Path, const WalkVisit &Visit, const WalkUnlisted &Unlisted = {});

// Adds one file as a new last row unless a row already holds exactly this path or the file gets
// no type, neither from the detection table nor from the list's type probe. Its status is
// FileStatus::Ready. Root is the given folder whose walk found
// the file (TFileInfo::Root), empty for a file given by itself.
void AddListEntry(FileListModel *List, const QString &Path, const QString &Root = {});
