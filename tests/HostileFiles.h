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

inline QByteArray le32(quint32 Value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(Value, bytes.data());
    return bytes;
}

inline QByteArray le24(quint32 Value)
{
    return le32(Value).left(3);
}

inline QByteArray riffChunk(const QByteArray &Tag, const QByteArray &Body)
{
    return Tag + le32(quint32(Body.size())) + Body + (Body.size() % 2 ? QByteArray(1, '\0') : "");
}

// An animated WEBP of Frames frames on a Width x Height canvas, each frame one red pixel in the
// corner (a 1x1 lossless picture): about 40 bytes a frame.
inline QByteArray animatedWebp(int Frames, quint32 Width, quint32 Height)
{
    const QByteArray pixel("\x2f\x00\x00\x00\x00\x07\x10\xfd\x8f\xfe\x07\x22\xa2\xff\x01", 15);
    // Animation and alpha flags, then the canvas less one each way.
    QByteArray body =
        riffChunk("VP8X", QByteArray("\x12\0\0\0", 4) + le24(Width - 1) + le24(Height - 1));
    body += riffChunk("ANIM", QByteArray(6, '\0'));
    const QByteArray frame = riffChunk("ANMF", le24(0) + le24(0) + le24(0) + le24(0) + le24(100) +
                                                   QByteArray(1, '\0') + riffChunk("VP8L", pixel));
    for (int i = 0; i < Frames; ++i)
        body += frame;
    return "RIFF" + le32(quint32(body.size() + 4)) + "WEBP" + body;
}

// A little-endian TIFF of Pages directories, each of a Width x Height page with no strips: the
// header walk reads it, no decoder would.
inline QByteArray tiffPages(int Pages, quint32 Width, quint32 Height)
{
    QByteArray data = QByteArray("II*\0", 4) + le32(8);
    for (int i = 0; i < Pages; ++i) {
        const quint32 next = i + 1 < Pages ? quint32(data.size() + 2 + 2 * 12 + 4) : 0;
        data += le16(2);
        data += le16(256) + le16(4) + le32(1) + le32(Width);
        data += le16(257) + le16(4) + le32(1) + le32(Height);
        data += le32(next);
    }
    return data;
}

// A bare JPEG XL codestream whose size header declares Width x Height (both above 256, not
// multiples of 8 needed), and nothing after it.
inline QByteArray jxlCodestream(quint32 Width, quint32 Height)
{
    // Bits least significant first: not small, height as 2-bit selector 2 and 18 bits, ratio 0,
    // width the same way.
    quint64 bits = 0;
    int at = 0;
    const auto put = [&](quint64 Value, int Count) {
        bits |= Value << at;
        at += Count;
    };
    put(0, 1);
    put(2, 2);
    put(Height - 1, 18);
    put(0, 3);
    put(2, 2);
    put(Width - 1, 18);
    QByteArray data("\xff\x0a", 2);
    for (int i = 0; i < (at + 7) / 8; ++i)
        data += char((bits >> (8 * i)) & 0xff);
    return data + QByteArray(8, '\0');
}

// The same codestream in the JPEG XL container, in a jxlc box.
inline QByteArray jxlContainer(quint32 Width, quint32 Height)
{
    const QByteArray stream = jxlCodestream(Width, Height);
    return QByteArray("\0\0\0\x0cJXL \r\n\x87\n", 12) + be32(20) + "ftypjxl " + be32(0) + "jxl " +
           be32(quint32(stream.size() + 8)) + "jxlc" + stream;
}

// A JPEG's header of a Width x Height picture, up to and with its start of scan, and no picture
// data after it: the tables are those of no real picture, as nothing reads them.
inline QByteArray jpegWithoutData(quint16 Width, quint16 Height)
{
    const auto be16 = [](quint16 Value) { return QByteArray(1, char(Value >> 8)) + char(Value); };
    return QByteArray("\xff\xd8", 2) + "\xff\xdb" + be16(67) + QByteArray(65, '\x01') + "\xff\xc0" +
           be16(11) + '\x08' + be16(Height) + be16(Width) + QByteArray("\x01\x01\x11\x00", 4) +
           "\xff\xda" + be16(8) + QByteArray("\x01\x01\x00\x00\x3f\x00", 6);
}

// An animated PNG's start: its header and an animation control chunk of Frames frames.
inline QByteArray apngHeader(quint32 Width, quint32 Height, quint32 Frames)
{
    return pngHeader(Width, Height) + be32(8) + "acTL" + be32(Frames) + be32(0) + be32(0);
}
