#pragma once

#include "convert/output/ConversionSettings.h"
#include "list/FileInfo.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

class BatchEngine;
class PrivateFolder;
struct BatchResult;

// What the preview shows of one file at one set of options.
struct PreviewOutcome
{
    bool ok = false;
    QString reason;         // why there is no "after" side, in the conversion's own words
    QString outputPath;     // the conversion's output, in the preview's private folder
    qint64 outputBytes = 0; // the output's size; for a crop, scaled to the whole picture
    bool estimated = false; // outputBytes was scaled from a crop of the picture
    QSize pixels;           // the output's pixel size (of the whole picture)
    QImage before;          // what is shown of the source, at the output's scale
    QImage after;           // the output decoded, the same part of the picture
    int request = 0;        // which request this answers (see PreviewJob::request)
};

// Makes the "after" side of the preview: a real conversion of the selected file at the current
// options, through the batch engine on a job of one file, into a private folder of its own. A
// source too large to convert whole within a moment is cut to a screen-sized crop at the
// output's scale first, and the crop's size scaled to the whole picture's is the prediction.
// Nothing it makes goes to the user's output folder; its private folder goes with it.
//
// Requests that come while one is being made are not queued: the one running is stopped, and
// only the newest runs next.
class PreviewJob : public QObject
{
    Q_OBJECT

public:
    explicit PreviewJob(QObject *parent = nullptr);
    ~PreviewJob() override;

    // The folder holding the tools; DefaultToolFolder() unless set.
    void setToolFolder(const QString &Folder);
    // The private folder where the preview's files live; empty when none could be made.
    QString folder() const;
    bool isBusy() const { return m_busy; }

    // Asks for the preview of Source at Settings; returns the request's number, which ready()
    // carries.
    int request(const TFileInfo &Source, const ConversionSettings &Settings);
    // Drops the pending request and stops the one being made.
    void cancel();

    // Pictures with more pixels than this (after the size option) are previewed on a crop.
    static constexpr qint64 WholePictureBudget = 2'100'000;
    static constexpr int CropSide = 1024;

signals:
    void ready(const PreviewOutcome &outcome);

private:
    struct Plan;
    void runNext();
    void planned(const std::shared_ptr<Plan> &plan);
    // The one call that converts the preview's input, on the pipeline the batch runs today.
    void startConversion(const TFileInfo &Input, const ConversionSettings &Settings);
    void converted(const BatchResult &Result);
    void finish(PreviewOutcome Outcome);

    std::unique_ptr<PrivateFolder> m_folder;
    std::unique_ptr<SharedConversionSettings> m_settings;
    BatchEngine *m_engine = nullptr;
    QString m_toolFolder;
    bool m_busy = false;
    bool m_hasPending = false;
    TFileInfo m_pendingSource;
    ConversionSettings m_pendingSettings;
    int m_requests = 0;
    int m_pendingRequest = 0;
    int m_runs = 0;
    std::shared_ptr<Plan> m_current;
    // Its own, so closing the window waits for the preview's work only.
    QThreadPool m_pool;
    // Set when the job goes: a tool still decoding for it ends at once.
    std::atomic_bool m_closing{false};
};

// The picture in Path for the screen: read by Qt where it can, else turned into PNG in Folder by
// the tools (ImageMagick, or djxl for JPEG XL) under a name of this program's, so no name of the
// user's reaches a tool. Longest side at most MaxSide (0: as it is). Null when unreadable; a set
// Stop ends the tool.
QImage DecodeForDisplay(const QString &Path, const QString &Folder, const QString &ToolFolder,
                        int MaxSide = 0, const std::atomic_bool *Stop = nullptr);

// The pixel size the size option gives a picture of Source pixels: mode 1 a fixed width, 2 a
// fixed height, the other side in proportion, at least one pixel; anything else keeps it.
QSize ResizedPixels(QSize Source, int ResizeMode, int ResizeValue);
