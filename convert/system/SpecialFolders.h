#pragma once

#include <QString>

// Shell folder identifiers, kept under their Windows names and values.
enum { CSIDL_DESKTOP = 0, CSIDL_FONTS = 0x14, CSIDL_INTERNET_CACHE = 0x20 };

// The desktop, the fonts folder (the first existing one, else /usr/share/fonts) or the cache
// folder for intermediate files (created when missing); no trailing '/'. Empty for other values.
QString GetSpecialFolder(int Csidl);

// The folder the tools are looked for in, with a trailing '/', for a program whose executable is
// in ExecutableFolder: vendor/ beside it when that exists (a build tree), else
// ../lib/pictrail/vendor/ when that exists (an installed program), else vendor/ beside it.
QString ToolFolderFor(const QString &ExecutableFolder);

// ToolFolderFor() the running program's folder.
QString DefaultToolFolder();
