#pragma once

// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/output/Contract.h"

#include <QString>

struct ConversionJob;

// What the contract asks of a decoded picture before libvips saves it: its colours, its alpha
// and the fields libvips would otherwise copy whole.
namespace FastVips {

// The note ImageMagick gives a source whose XMP packet is not well-formed XML; empty when it is.
QString MalformedXmpNote(VipsImage *Image);

// Colours to sRGB where the contract says so, and the source's EXIF, XMP and IPTC taken off (what
// is kept of them is written afterwards). False with libvips' error pending.
bool ApplyContract(const ConversionContract &Contract, Ref<VipsImage> &Image);

// The picture without its alpha channel: composed onto the contract's background when it
// flattens, else the channel dropped. False with libvips' error pending.
bool DropAlpha(const ConversionContract &Contract, Ref<VipsImage> &Image);

// An AVIF's metadata, set into Image's fields for libvips to write. False with the job failed.
bool KeepAvifMetadata(ConversionJob &Job, const ConversionContract &Contract, const QString &Source,
                      VipsImage *Image);

} // namespace FastVips
