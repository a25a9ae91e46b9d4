#pragma once

// Files that claim far more than they hold, made small on disk by the tests (tst_inputlimits,
// tst_fastengine) and by bench/hostile.sh's helper.

#include <QByteArray>
#include <QtEndian>

inline QByteArray be32(quint32 Value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(Value, bytes.data());
    return bytes;
}

inline QByteArray le16(quint16 Value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(Value, bytes.data());
    return bytes;
}

// A PNG whose header claims Width x Height; the rest never matters to a header read.
inline QByteArray pngHeader(quint32 Width, quint32 Height)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(Width) + be32(Height) +
           QByteArray("\x08\x06\x00\x00\x00", 5) + be32(0);
}

// A GIF of Frames frames of 1x1 pixel, each Left pixels from the left edge of a 1x1 canvas:
// about 20 bytes a frame.
inline QByteArray gif(int Frames, quint16 Left = 0)
{
    QByteArray data = "GIF89a" + le16(1) + le16(1) + QByteArray("\x00\x00\x00", 3);
    // One application extension, as animations carry, with its sub-blocks.
    data += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < Frames; ++i) {
        data += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // graphic control
        data += '\x2c' + le16(Left) + le16(0) + le16(1) + le16(1) + '\x00';
        data += QByteArray("\x02\x02\x44\x01\x00", 5); // code size, one sub-block, end
    }
    return data + '\x3b';
}

inline QByteArray pdf(const QByteArray &PagesExtra, const QByteArray &PageExtra)
{
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1" +
           PagesExtra + ">>endobj\n3 0 obj<</Type /Page/Parent 2 0 R" + PageExtra +
           ">>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

// An EPS whose bounding box is Points x Points.
inline QByteArray bigEps(int Points)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + QByteArray::number(Points) + ' ' +
           QByteArray::number(Points) + "\nshowpage\n";
}
