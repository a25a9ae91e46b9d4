#pragma once

#include <QDataStream>
#include <QString>

class QIODevice;

// An entry of the first image file directory of a TIFF structure (a TIFF or BigTIFF file, or the
// body of a JPEG's EXIF segment).
struct TiffEntry
{
    quint16 type = 0;   // 3: SHORT
    quint64 values = 0; // how many values of that type
    bool big = false;   // BigTIFF: 8-byte counts and offsets
};

// Finds Tag in the first directory of the TIFF structure Device holds from its start, and leaves
// In (reading Device in the structure's byte order) at the entry's value field: the values
// themselves when they fit in it, else their offset. False when Device holds no TIFF structure or
// its first directory has no such entry; *Found then tells which (true: a TIFF without the tag).
bool FindFirstTiffEntry(QIODevice &Device, QDataStream &In, quint16 Tag, TiffEntry *Entry,
                        bool *Found = nullptr);

// The largest bits per sample of the first image of a TIFF file; 0 when Path is no TIFF.
int TiffBitsPerSample(const QString &Path);
