#pragma once

#include "convert/tools/CameraRaw.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ToolsFallback;
struct ConversionJob;

// Camera RAW files on the fast engine. LibRaw, loaded by its soname the first time a camera file
// asks for its preview (like libvips, so only the worker processes ever map it), reads the
// header and the embedded preview here: no raw-identify and simple_dcraw per file, which cost
// more than converting the preview. A development stays dcraw_emu's, run by the tools exactly as
// for themselves, so both engines develop the same pixels; and the preview comes out byte for
// byte as simple_dcraw writes it (LibRaw's own writer of it), so both engines read the same JPEG.
// A crash in LibRaw ends the worker and fails that file alone, as a crash in libvips does.

// A camera file opened by LibRaw in this process.
class CameraFile
{
public:
    explicit CameraFile(const QString &Path);
    ~CameraFile();
    CameraFile(const CameraFile &) = delete;
    CameraFile &operator=(const CameraFile &) = delete;

    // What raw-identify -v would say of it; Opened false with the reason when LibRaw cannot be
    // loaded or does not read the file.
    const CameraHeader &header() const { return m_header; }
    // The embedded preview as simple_dcraw -e writes it: a JPEG, with an EXIF block stating the
    // camera's orientation where the preview has none of its own. Empty when the file holds no
    // JPEG preview (a bitmap one is developed instead) or LibRaw cannot unpack it.
    QByteArray preview();

private:
    struct Data;
    std::unique_ptr<Data> m_data;
    CameraHeader m_header;
};

// The picture a camera file becomes on the fast engine, in Folder (the conversion's private
// folder, with a trailing '/'): the embedded preview taken here when the options ask for it and
// it serves (the job's note then says so), checked against the pixel limit by its declared size
// first; anything else (a development, a file LibRaw here does not read, a TIFF named as a
// camera file) goes to the tools' PrepareCameraPicture, as before.
CameraPicture PrepareCameraInWorker(ConversionJob &Job, ToolsFallback &Tools, const QString &Input,
                                    const QString &Folder);
