#include "list/DragFile.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QStringList DroppedPaths(const QMimeData *Data)
{
    QStringList paths;
    if (!Data || !Data->hasUrls())
        return paths;
    const QList<QUrl> urls = Data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // A file manager sends folders as "file:///a/b/"; the list expects the folder itself.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void OpenDropMessageFilter(const std::function<void(unsigned)> &PerWindow,
                           const std::function<void(unsigned)> &ProcessWide)
{
    const std::function<void(unsigned)> &open = PerWindow ? PerWindow : ProcessWide;
    if (!open)
        return;
    for (unsigned message : DropFilterMessages)
        open(message);
}

#ifdef Q_OS_WIN
namespace {

// An elevated window does not get drops from the shell unless its message filter lets the drop
// messages through. The per-window function exists from Windows 7 on; it is looked up at run time
// so the program still starts where only the process-wide one exists.
void OpenFilterForWindow(HWND Window)
{
    using FilterEx = BOOL(WINAPI *)(HWND, UINT, DWORD, void *);
    using Filter = BOOL(WINAPI *)(UINT, DWORD);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FilterEx filterEx = nullptr;
    Filter filter = nullptr;
    if (user32) {
        filterEx = reinterpret_cast<FilterEx>(
            reinterpret_cast<void *>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")));
        filter = reinterpret_cast<Filter>(
            reinterpret_cast<void *>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
    }
    std::function<void(unsigned)> perWindow;
    std::function<void(unsigned)> processWide;
    if (filterEx)
        perWindow = [=](unsigned message) {
            filterEx(Window, message, 1 /* MSGFLT_ALLOW */, nullptr);
        };
    if (filter)
        processWide = [=](unsigned message) { filter(message, 1 /* MSGFLT_ADD */); };
    OpenDropMessageFilter(perWindow, processWide);
}

} // namespace
#endif

TDragFile::TDragFile(QWidget *AControl, TDropFilesEvent AProc)
    : FControl(AControl)
    , FDropProc(std::move(AProc))
{
    if (!FControl)
        return;
    FOldAcceptDrops = FControl->acceptDrops();
    FControl->installEventFilter(this);
#ifdef Q_OS_WIN
    OpenFilterForWindow(reinterpret_cast<HWND>(FControl->winId()));
#endif
    FControl->setAcceptDrops(true);
}

TDragFile::~TDragFile()
{
    if (!FControl)
        return;
    FControl->removeEventFilter(this);
    FControl->setAcceptDrops(FOldAcceptDrops);
}

namespace {

// Shell drops copy: the source must never take a drop of ours as a move and delete its file.
void AcceptAsCopy(QDropEvent *Event)
{
    if (Event->possibleActions() & Qt::CopyAction) {
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    } else {
        Event->acceptProposedAction();
    }
}

} // namespace

void TDragFile::hover(bool On)
{
    if (FHovering == On)
        return;
    FHovering = On;
    if (FHoverProc)
        FHoverProc(On);
}

bool TDragFile::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched != FControl)
        return false;
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(Event);
        if (DroppedPaths(drag->mimeData()).isEmpty())
            return false;
        AcceptAsCopy(drag);
        hover(true);
        return true;
    }
    case QEvent::DragLeave:
        hover(false);
        return false;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(Event);
        const QStringList paths = DroppedPaths(drop->mimeData());
        hover(false);
        if (paths.isEmpty())
            return false;
        AcceptAsCopy(drop);
        // A copy, so the callable stays alive even if the callback removes this drop target.
        const TDropFilesEvent proc = FDropProc;
        if (proc)
            proc(paths);
        return true;
    }
    default:
        return false;
    }
}
