#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes; most are UTF-8, some are not (a name from an old system or a
// stranger's archive). Qt decodes a name that is not UTF-8 with replacement characters, which
// names no file, so such a file could be neither opened nor even reported. Here each byte that is
// not part of valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF instead (as Python's
// "surrogateescape" does), so the path keeps its exact bytes: it can be listed, told apart and
// shown, and it fails with a reason instead of vanishing.

// The path for the bytes Native: Qt's own decoding when they are valid UTF-8, else the escaped
// form.
QString DecodeNativePath(const QByteArray &Native);

// The bytes of Path on disk: the inverse of DecodeNativePath.
QByteArray EncodeNativePath(const QString &Path);

// Whether Path holds bytes that are not valid UTF-8 (so no tool and no Qt call can open it).
bool HasInvalidNameBytes(const QString &Path);

// The reason a file with such a name fails.
QString InvalidNameReason();

// Whether the system would refuse Path, made absolute, as too long to open: no tool is given a
// path of PATH_MAX bytes or more (4096 on Linux), and an output beside the file would be longer
// still. A folder walk reaches such files all the same, so they are listed and fail with
// PathTooLongReason instead of vanishing from the count.
bool IsPathTooLong(const QString &Path);

// "path too long: 4512 bytes (the system opens paths of up to 4095)".
QString PathTooLongReason(const QString &Path);

// Path as valid text for a user or a JSON line. A path with bytes that are not UTF-8 has each of
// them written as "\xff" (lower-case hex) and each backslash of its own doubled, so the text maps
// back to one name only; any other path comes back unchanged.
QString EscapedPathText(const QString &Path);
