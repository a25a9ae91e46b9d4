// The update check: a thread asks the service, then the main thread acts on the reply (the
// dialog, the notice, the caller's callback).

#include "update/Update.h"

#include "update/Strings.h"
#include "update/UpdateRequest.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

namespace {

std::atomic_int WaitSteps{1000};
std::atomic_int WaitStepMs{10};

const QString UpdateStartMarker = QStringLiteral("\"update\":\"");
const QString NotifyStartMarker = QStringLiteral("\"notify\":\"");
const QString Quote = QStringLiteral("\"");

} // namespace

void SetUpdateRetryWait(int Steps, int StepMs)
{
    WaitSteps = qMax(0, Steps);
    WaitStepMs = qMax(0, StepMs);
}

UpdateCheck::UpdateCheck(TUpdateProc Proc, QObject *Owner)
    : QObject(Owner)
    , AProc(std::move(Proc))
{}

UpdateCheck::~UpdateCheck()
{
    FStop = true;
    if (FThread)
        FThread->wait();
    // A result handed over but not yet handled is dropped with this object's posted events.
}

bool UpdateCheck::isThreadFinished() const
{
    return !FThread || FThread->isFinished();
}

void UpdateCheck::start()
{
    FThread.reset(QThread::create([this] { Execute(); }));
    FThread->setObjectName(QStringLiteral("UpdateCheck"));
    FThread->start();
}

void UpdateCheck::Execute()
{
    // Without a service there is nothing to ask: the result (nothing) goes back at once.
    if (!UpdateServiceUrl().isEmpty()) {
        const HeaderList headers = MakeCheckHeaders();
        for (int attempt = 1; attempt <= UpdateAttempts; ++attempt) {
            if (RequestUpdateInfo(headers, Data, &FStop))
                break;
            const int steps = WaitSteps;
            const int stepMs = WaitStepMs;
            for (int step = 0; step < steps; ++step) {
                if (FStop)
                    return;
                QThread::msleep(stepMs);
            }
            if (FStop)
                return;
        }
    }
    if (FStop)
        return;
    // A queued call rather than a blocking one: the main thread may at this moment be waiting
    // for this thread in the destructor, and then the call is simply dropped.
    QMetaObject::invokeMethod(
        this, [this] { HandleUpdateResult(); }, Qt::QueuedConnection);
}

void UpdateCheck::HandleUpdateResult()
{
    if (FDone)
        return;
    const QPointer<UpdateCheck> self(this);
    const QString data = Data;
    const TUpdateProc proc = AProc;

    bool opened = false;
    Item = JsonUnescape(ExtractBetween(data, UpdateStartMarker, Quote));
    if (IsWebLink(Item)) {
        const QString link = Item;
        if (UpdateDialog(data)) {
            OpenDocument(link);
            opened = true;
        }
    }
    // The dialog is modal: while its loop ran, this object may have been destroyed (with its
    // window, say). The user's answer above still counts; the rest of the check is dropped.
    if (!self)
        return;

    const QString notify = JsonUnescape(ExtractBetween(data, NotifyStartMarker, Quote));
    Item = notify;
    if (IsWebLink(notify))
        ShowUpdateNotice(notify);

    FDone = true;
    Q_EMIT done();
    if (proc)
        proc(opened, data);
}

UpdateCheck *CheckUpdate(TUpdateProc AProc, int Offset, QObject *Owner)
{
    DialogOffset = Offset;
    const bool waitHere = !AProc;
    auto *check = new UpdateCheck(std::move(AProc), Owner);
    check->start();
    if (!waitHere)
        return check;

    const QPointer<UpdateCheck> guard(check);
    QEventLoop loop;
    QObject::connect(check, &UpdateCheck::done, &loop, &QEventLoop::quit);
    QObject::connect(check, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    return guard.data();
}
