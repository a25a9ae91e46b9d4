#pragma once

#include "convert/output/ConversionSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ConversionJob;
class ToolsFallback;

// The fast engine: libvips in this process instead of one or two tool processes per file. It
// reads JPEG, PNG, GIF, WEBP, TIFF, HEIF/AVIF, SVG and PDF and writes every format in its target
// table; a file it does not take it declines before claiming a name, so the tools convert it as
// usual. It converts on the file's job, with the job's options, and claims and places its
// outputs the way the tools do (OutputClaim, HiddenOutput); when libvips gives up on a file after
// its name is claimed, it hands the file back to the tools under that same name.
//
// One FastConverter serves one file.
class FastConverter
{
public:
    enum Outcome {
        Converted, // by the engine that engine() names
        Failed,    // the job's error says why; the job is stopped when the stop flag ended it
        Declined,  // nothing claimed or written: the tools should convert it (toolsReason())
    };

    // Converts on Job, handing back to Tools what libvips gives up on; both must outlive it.
    FastConverter(ConversionJob &Job, ToolsFallback &Tools);

    // Starts libvips once for the process (any thread; later calls wait for the first). False when
    // it cannot start; StartError() then says why.
    static bool Start();
    static QString StartError();
    // libvips' worker threads per conversion when Jobs files convert at once: the cores shared
    // out, at least one. Applies to conversions started afterwards.
    static int ThreadsFor(int Jobs);
    static void SetJobs(int Jobs);

    // Whether the engine reads files of this detected type / writes this target format here.
    static bool ReadsType(const QString &InputType);
    static bool WritesFormat(const QString &TargetFormat);

    // Converts FileName (detected as InputType) with the job's options. A document (PDF) gives
    // one output per page, named as the tools' document route names them.
    Outcome Convert(const QString &FileName, const QString &InputType);

    // Whether the variants of a file of this type may share one decoded picture: a single
    // raster picture, not a document, a drawing or a camera file, whose decode depends on more
    // than a size.
    static bool SharesPicture(const QString &InputType);
    // Decodes FileName once for every variant (Variants, each one's options) into Path, in
    // libvips' own format, which keeps every field (profile, EXIF, XMP, orientation,
    // resolution): as the variants would load it, at the shrink on load the largest of them
    // allows. False, with nothing left at Path and *Why set, where the variants had better decode
    // it each: a type or picture that does not share, an animation or a picture of several
    // pages, one too large to hold, or a decode libvips found damaged (each variant then meets
    // that on its own, as alone). What libvips only noted goes with the picture.
    static bool DecodeShared(const QList<ConversionSettings> &Variants, const QString &FileName,
                             const QString &InputType, ToolsFallback &Tools, const QString &Path,
                             QString *Why);
    // The picture DecodeShared left for this file's variants: the output is made from it instead
    // of decoding the source. Empty: the source is decoded.
    void useSharedPicture(const QString &Path) { m_sharedPicture = Path; }

    // "fast" when libvips wrote the outputs, "tools" when the tools have the file.
    QString engine() const { return m_engine; }
    // Why the tools have the file: why it was declined, or why libvips handed back a file it
    // had started. Empty while the fast engine has it.
    QString toolsReason() const { return m_toolsReason; }
    // The tools have the file because libvips gave up on it after its name was claimed.
    bool handedOver() const { return m_handedOver; }

private:
    struct Plan;
    // The fast engine as a single picture's encoder (see PictureStep.h).
    class VipsPicture;
    Outcome convertImage(const ConversionSettings &s, const QString &FileName,
                         const QString &InputType);
    Outcome convertDocument(const ConversionSettings &s, const QString &FileName);
    // Gives the file back to the tools for Reason; they have it from here on.
    void handOver(const QString &Reason);
    // Reads the header of FileName and decides the size of the output; Declined or Failed (the
    // pixel limit) when the file cannot go this way.
    Outcome plan(const ConversionSettings &s, const QString &FileName, const QString &InputType,
                 int Page, Plan *Result);
    // Decodes, resizes and encodes into the claimed, still empty Output. False with m_error set.
    bool write(const ConversionSettings &s, const Plan &Plan, const QString &Output);
    bool isStopping() const;
    // What libvips noted while DecodeShared decoded the picture at Path.
    static QStringList SharedNotes(const QString &Path);
    Outcome decline(const QString &Reason);
    Outcome fail(const QString &Reason);

    ConversionJob &m_job;
    ToolsFallback &m_tools;
    QString m_engine;
    QString m_toolsReason;
    bool m_handedOver = false;
    QString m_sharedPicture;
    // No picture the size limit allows fits: the file fails here, the tools would fail it too.
    bool m_refused = false;
};
