#pragma once

#include "convert/output/ConversionSettings.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// What the parent and a fast-engine worker (pictrail-worker) say to each other over their
// socket: frames of a 4-byte big-endian length and a QDataStream payload that starts with the
// message's kind. Both ends are built together, but a worker from another build (an upgrade
// while the window runs) is told apart by the version in its hello and not used.
namespace WorkerProtocol {

inline constexpr quint16 Version = 6;
// No message comes near this; a longer length means the stream is out of step.
inline constexpr quint32 MaxFrameBytes = 64u << 20;
// The socket the worker finds its parent on.
inline constexpr int WorkerFd = 3;

enum class Kind : quint8 {
    Hello = 1,   // worker → parent, once: Version, its pid
    Convert = 2, // parent → worker: a FileRequest
    Turn = 3,    // worker → parent: may this file claim its output name now?
    // parent → worker: a bool, true when it may (false: the run is stopping); at one job the
    // first comes unasked, right after the FileRequest, since the turn is already there
    Go = 4,
    Released = 5, // worker → parent: the file gave its turn up
    Result = 6,   // worker → parent: a FileResult
    Probe = 7,    // parent → worker: a path, for ProbeWithVips
    Probed = 8,   // worker → parent: the type libvips reads it as, or empty
    Decode = 9,   // parent → worker: a PictureRequest
    Decoded = 10, // worker → parent: a bool, true when the picture was made, and why not
};

// One file for the fast engine: everything FastConverter reads of its job.
struct FileRequest
{
    ConversionSettings settings;
    QString fileName;
    QString inputType;
    QString root;
    QString toolFolder;
    int index = 0; // the file's place in the list, for its claim turn
    int jobs = 1;  // files at once in the parent's run, for libvips' threads
    // What names read of the job ({n}, {width}, {height}): its place in the list as the user
    // sees it, the list's length, and the planned shape.
    int listIndex = 0;
    int count = 1;
    QSize upright, scaled, output;
    QSize nameSize; // ConversionJob::nameSize
    // The picture the file's variants share (see FastConverter::DecodeShared), made from it
    // instead of the source; empty: the source is decoded.
    QString sharedPicture;
};

// One file decoded once for all of its variants, into path (see FastConverter::DecodeShared).
struct PictureRequest
{
    QList<ConversionSettings> variants; // each variant's options, in order
    QString fileName;
    QString inputType;
    QString path;
    QString toolFolder;
    int jobs = 1;
};

// What became of it: FastConverter's outcome and what it put in the job.
struct FileResult
{
    int outcome = 1; // FastConverter::Outcome
    QString engine;
    QString toolsReason;
    bool handedOver = false;
    QStringList outputs;
    QString error;
    bool stopped = false;
    bool skipped = false; // not placed: larger than its source
    QStringList warnings;
    int quality = 0;
    QSize scaledToFit;
    int encodes = 0;
    int sampleEncodes = 0;
    QString note;    // how the picture was read ("embedded preview, 1728×1152")
    int decodes = 0; // ConversionJob::decodes
};

QByteArray EncodeHello(qint64 Pid);
QByteArray EncodeRequest(const FileRequest &Request);
QByteArray EncodeGo(bool Granted);
QByteArray EncodeSignal(Kind What); // Turn or Released: a kind alone
QByteArray EncodeResult(const FileResult &Result);
QByteArray EncodeText(Kind What, const QString &Text); // Probe or Probed
QByteArray EncodePictureRequest(const PictureRequest &Request);
QByteArray EncodePictureMade(bool Made, const QString &Why);

// The kind of a payload (what a frame holds without its length); 0 when it is empty.
Kind KindOf(const QByteArray &Payload);
bool DecodeHello(const QByteArray &Payload, quint16 *Version, qint64 *Pid);
bool DecodeRequest(const QByteArray &Payload, FileRequest *Request);
bool DecodeGo(const QByteArray &Payload, bool *Granted);
bool DecodeResult(const QByteArray &Payload, FileResult *Result);
bool DecodeText(const QByteArray &Payload, Kind What, QString *Text);
bool DecodePictureRequest(const QByteArray &Payload, PictureRequest *Request);
bool DecodePictureMade(const QByteArray &Payload, bool *Made, QString *Why);

// Blocking frame I/O on a socket; false when the other end has gone or the frame is broken.
bool WriteFrame(int Fd, const QByteArray &Payload);
bool ReadFrame(int Fd, QByteArray *Payload);

} // namespace WorkerProtocol
