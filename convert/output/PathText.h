#pragma once

#include <QString>

#include <filesystem>

// Paths as text: the platform's own delimiter, no file-system access (except absolute()).

// The position of the last delimiter of Path; -1 for a bare file name.
qsizetype lastDelimiter(const QString &Path);
// The text after the last delimiter.
QString fileNamePart(const QString &Path);
// The folder part with its trailing delimiter; empty for a bare file name.
QString folderPart(const QString &Path);
// The file name with its last extension replaced by Ext (which includes its dot, if any).
QString changeExtension(const QString &FileName, const QString &Ext);
// Text with only the letters A..Z lowered, whatever the locale.
QString asciiLower(QString Text);
// Tools run in their own folder, so every path they get must be absolute; a leading '/' also
// keeps a name that starts with '-' from reading as an option.
QString absolute(const QString &Path);
// Path as the file system names it, for the std::filesystem calls that keep what Qt rounds
// (nanosecond times) or cannot do (a rename that replaces in one step).
std::filesystem::path nativePath(const QString &Path);
