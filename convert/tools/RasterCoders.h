#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The raster formats a file may still be read as when the detection table gave it no type. Only
// these: each is a plain raster whose reader never opens another file, runs a script or draws
// text. Drawing and text coders (MVG, MSL, SVG, TXT, URL, EPHEMERAL, LABEL, CAPTION, INLINE, ...)
// are not in it, so a file that would be read by one of them stays untyped.
struct RasterCoder
{
    const char *Name; // ImageMagick's coder name, and the type the list shows
    // libvips' loader for it, by the start of its class name; null when the fast engine leaves
    // the format to the tools.
    const char *VipsLoader;
};

// The allow-list, in the order signatures are tried.
const QList<RasterCoder> &RasterCoders();

// The allow-listed coder whose signature Head (a file's first bytes) starts with; null when none.
// The signature only picks the coder to ask; an engine still has to read the header with it.
const RasterCoder *RasterCoderForHead(const QByteArray &Head);

// The allow-listed coder called Name (as RasterCoder::Name); null when Name is not on the list.
const RasterCoder *FindRasterCoder(const QString &Name);

// The names on the allow-list, for a help text or a README check.
QStringList RasterCoderNames();

// The first bytes of the regular file at Path (up to 64); empty when it is no regular file or
// cannot be read. Opened without waiting, like the detection table's read.
QByteArray ReadRasterHead(const QString &Path);

// Why ImageMagick failed on a file of the allow-listed type Type whose first bytes are Head, when
// the format's version explains it (an XCF from GIMP 2.10 or later); empty otherwise. Asked only
// after a failed run, so an ImageMagick that does read the version is never refused.
QString UnreadableVersionReason(const QString &Type, const QByteArray &Head);

// How ImageMagick is to be given the file at Path of type Type: with the coder named in front
// ("PPM:/a/b") when Type is on the allow-list, so ImageMagick uses that coder and never one that
// its own sniffing would pick; else Path unchanged.
QString ForcedCoderInput(const QString &Type, const QString &Path);
