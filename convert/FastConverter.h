#pragma once

#include "convert/ConversionSettings.h"

#include <QString>
#include <QStringList>

#include <atomic>

class Converter;

// The values of the "engine" setting (ConversionSettings::Engine) and of BatchResult::engine.
inline const QString EngineTools = QStringLiteral("tools");
inline const QString EngineFast = QStringLiteral("fast");

// The fast engine: libvips in this process instead of one or two tool processes per file. It
// reads JPEG, PNG, GIF, WEBP, TIFF, HEIF/AVIF, SVG and PDF and writes every format in its target
// table; a file it does not take it declines before claiming a name, so the tools convert it as
// usual. Names, claims, their order and the stop flag are the tool Converter's own: the fast
// engine claims through it and, when libvips gives up on a file after its name is claimed, hands
// the file to the tools under that same name.
//
// One FastConverter serves one file at a time, like a Converter.
class FastConverter
{
public:
    enum Outcome {
        Converted, // by the engine that engine() names
        Failed,    // errorDescription() says why; stopped() when the stop flag ended it
        Declined,  // nothing claimed or written: the tools should convert it (errorDescription())
    };

    explicit FastConverter(Converter &Tools);

    // A picture is refused above these (the tool routes' ImageMagick policy): a side of more than
    // 16000 pixels, or more than 128 million pixels in one frame.
    static constexpr int MaxSide = 16000;
    static constexpr qint64 MaxPixels = 128000000;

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

    // Converts FileName (detected as InputType) with the options s. A document (PDF) gives one
    // output per page, named as the tools' document route names them.
    Outcome Convert(const ConversionSettings &s, const QString &FileName, const QString &InputType);

    void setStopFlag(const std::atomic_bool *Stop) { m_stop = Stop; }

    // "fast" when libvips wrote the outputs, "tools" when it handed the file to the tools.
    QString engine() const { return m_engine; }
    // Why the file failed, or why the tools have it (declined or handed over).
    QString errorDescription() const { return m_error; }
    // Why libvips handed a file it had started to the tools; empty otherwise.
    QString handOverReason() const { return m_handOver; }
    QStringList outputs() const { return m_outputs; }
    bool stopped() const { return m_stopped; }

private:
    struct Plan;
    Outcome convertImage(const ConversionSettings &s, const QString &FileName,
                         const QString &InputType);
    Outcome convertDocument(const ConversionSettings &s, const QString &FileName);
    // Reads the header of FileName and decides the size of the output; Declined or Failed (the
    // pixel limit) when the file cannot go this way.
    Outcome plan(const ConversionSettings &s, const QString &FileName, const QString &InputType,
                 int Page, Plan *Result);
    // Decodes, resizes and encodes into the claimed, still empty Output. False with m_error set.
    bool write(const ConversionSettings &s, const Plan &Plan, const QString &Output);
    bool isStopping() const { return m_stop && m_stop->load(); }
    Outcome decline(const QString &Reason);
    Outcome fail(const QString &Reason);

    Converter &m_tools;
    const std::atomic_bool *m_stop = nullptr;
    QString m_engine;
    QString m_error;
    QString m_handOver;
    QStringList m_outputs;
    bool m_stopped = false;
};
