#pragma once

#include <QString>

// What a person reads first about a failed file: one line in plain words for the failures people
// meet most (a damaged or cut-short file, a password-protected PDF, a file that is no picture, a
// picture past the limits, with the limits), in the current language, then the tool's own text
// for whoever wants the detail. Reasons of no known kind keep only the tool's text.
//
// The tool's text never shows this program's hidden names: a hidden output
// (".name.pictrail-XXXXXX.ext") reads as the name it would have taken, and a path inside a
// private folder ("job-XXXXXX/...") reads as Title, the file's name, or else as its own last part.
// ImageMagick's source positions (" @ error/convert.c/...") and repeated lines go.
QString PlainReason(const QString &Reason, const QString &Title = {});

// The reason with this program's hidden names told as above and nothing else changed: what the
// engine reports to every client.
QString WithoutHiddenNames(const QString &Reason, const QString &Title = {});

// Only the tool's text as PlainReason shows it, without the plain line.
QString CleanToolText(const QString &Reason, const QString &Title = {});

// The plain line alone (in the current language); empty for a reason of no known kind.
QString PlainReasonLine(const QString &Reason);
