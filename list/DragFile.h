#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;

// Called with the dropped paths, in the order the drag source listed them.
using TDropFilesEvent = std::function<void(const QStringList &)>;

// Makes one widget a drop target for local files and folders. While it exists every event of
// the widget passes through it first; it takes drags that carry local files and hands the paths
// of a drop to the callback, and lets every other event through unchanged. Destroying it gives
// the widget back its former drop acceptance.
class TDragFile : public QObject
{
public:
    TDragFile(QWidget *AControl, TDropFilesEvent AProc);
    ~TDragFile() override;

    // Called with true when a drag of local files comes over the control and with false when it
    // leaves or drops, so the control can show where the files would go.
    void setHoverProc(std::function<void(bool)> Proc) { FHoverProc = std::move(Proc); }

    TDragFile(const TDragFile &) = delete;
    TDragFile &operator=(const TDragFile &) = delete;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QPointer<QWidget> FControl; // not owned; may go before us
    TDropFilesEvent FDropProc;  // may be empty
    std::function<void(bool)> FHoverProc;
    bool FHovering = false;
    void hover(bool On);
    bool FOldAcceptDrops = false;
};

// The local file and folder paths a drag carries, in its order. Other URLs are left out; a
// folder's trailing '/' is dropped so a folder arrives as its plain path.
QStringList DroppedPaths(const QMimeData *Data);

// Message numbers that a window must let through the message filter of an elevated process for
// shell drops to reach it, in the order they are opened.
inline constexpr unsigned DropFilterMessages[] = {0x0233 /* WM_DROPFILES */,
                                                  0x004A /* WM_COPYDATA */, 0x0049};

// Opens the filter for DropFilterMessages with the per-window function where the system has
// one, else with the process-wide one. Either may be empty (not available); results are not
// looked at, since a closed filter only keeps drops from less privileged processes out.
void OpenDropMessageFilter(const std::function<void(unsigned)> &PerWindow,
                           const std::function<void(unsigned)> &ProcessWide);
