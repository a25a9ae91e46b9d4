#pragma once

#include <QByteArray>
#include <QString>

// Camera RAW files. Most of them open with TIFF's signature (a CR2, a DNG, a NEF are TIFF files
// whose first image is a preview), so the detection table alone types them "TIFF"; a few have
// signatures of their own. These are typed by their camera format instead, and go to LibRaw.

// The camera type of a file whose first bytes are Head and whose extension (upper case, as
// FileExtension gives it) is Extension, given the type the signature table found (Found): a
// TIFF-signature file named as a camera format gets that format (CR2, DNG, NEF, ...); a CR3, RAF,
// CRW, Olympus ORF or Panasonic RW2 gets its own by its signature. Otherwise Found, unchanged.
QString CameraType(const QByteArray &Head, const QString &Extension, const QString &Found);

// Whether Type is one of the camera types CameraType gives: the types LibRaw develops.
bool IsCameraType(const QString &Type);

// Whether Head starts with a TIFF signature: a camera file typed by its extension that LibRaw
// cannot open is then converted as the TIFF it is.
bool HasTiffSignature(const QByteArray &Head);
