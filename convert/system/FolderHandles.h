#pragma once

// Folders reached through handles, never through a link: what PrivateFolder lists, empties and
// removes (POSIX only). Not for use outside convert/system.
#include <QByteArray>
#include <QList>

namespace FolderHandles {

// The folder Name in Parent, opened without following a link; -1 when it is no folder.
int openFolderAt(int Parent, const QByteArray &Name);
// The names in the folder open as Folder, without "." and "..", read through a descriptor of its
// own so Folder stays usable; Listed says whether it could be read at all.
QList<QByteArray> entriesOf(int Folder, bool *Listed);
// Empties the folder open as Folder, never following a link: a link is removed as itself.
void removeContents(int Folder, int Depth = 0);
// The folder open as Folder holds nothing but, at most, an entry named Kept.
bool holdsOnly(int Folder, const QByteArray &Kept);
// Removes the folder Name in Parent with everything in it; a link of that name goes as a link.
void removeFolderAt(int Parent, const QByteArray &Name);

} // namespace FolderHandles
