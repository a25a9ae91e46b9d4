#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// True when the bytes of Pattern stand in Buffer from Offset on. A pattern that would reach past
// the end of the buffer (or a negative offset) never matches.
bool MatchBytes(const QByteArray &Buffer, int Offset, const QByteArray &Pattern);

// The type name of the file at Path from its first bytes, or from its extension when no
// signature matches; empty when the file gets no type. Gzip-compressed SVG (".svgz", ".svg.gz")
// is "SVG". An ISO base media file is typed by the brands of its first box: "HEIC" for HEVC
// brands, "AVIF" for AV1 ones. Only a regular file of at least 18 bytes is read, and only its
// first 64 bytes (the signatures need 17, the brands the rest). A file that cannot be opened or
// read is typed by its extension alone; no error is reported.
QString DetectImageType(const QString &Path);

// Why a file whose detected type is Type gets no conversion: "unknown type" when DetectImageType
// gave it none, empty when it has a type. The list leaves such a file out; the command line and
// the batch engine report it with this reason.
QString UntypedReason(const QString &Type);

// Asked about a file the table leaves untyped: the type an engine reads it as, or empty.
using TypeProbe = std::function<QString(const QString &Path)>;

// DetectImageType(Path), then Probe's answer when the table gives the file no type and Probe is
// set.
QString DetectImageType(const QString &Path, const TypeProbe &Probe);

// The text after the last dot of Path when no '/' follows that dot (else empty), with the ASCII
// letters a to z in upper case.
QString FileExtension(const QString &Path);

// The last component of Path: the text after its last '/'.
QString FileTitle(const QString &Path);
