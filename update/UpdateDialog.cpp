#include "update/Update.h"

#include "translate/Translate.h"
#include "update/Strings.h"
#include "update/UpdateRequest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QUrl>

#include <optional>

int DialogOffset = 0;

namespace {

// --- links ---

std::function<void(const QString &)> &OpenHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// --- check thread ---

std::atomic_int WaitSteps{1000};
std::atomic_int WaitStepMs{10};

const QString UpdateStartMarker = QStringLiteral("\"update\":\"");
const QString NotifyStartMarker = QStringLiteral("\"notify\":\"");
const QString InfoStartMarker = QStringLiteral("\"info\":{");
const QString Quote = QStringLiteral("\"");

QString Field(const QString &Text, const QString &Key)
{
    return JsonUnescape(
        ExtractBetween(Text, QLatin1Char('"') + Key + QStringLiteral("\":\""), Quote));
}

// --- acknowledgement threads ---

// Each acknowledgement runs on a short-lived thread of its own. Threads still running when the
// application object goes away are stopped and waited for, so none outlives it.
std::atomic_bool AckStop{false};

QList<QPointer<QThread>> &AckThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

void StopAckThreads()
{
    AckStop = true;
    for (const QPointer<QThread> &thread : std::as_const(AckThreads())) {
        if (thread) {
            thread->wait();
            delete thread.data();
        }
    }
    AckThreads().clear();
    AckStop = false;
}

void SendHoldAcknowledgement()
{
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        qAddPostRoutine(StopAckThreads);
        cleanupRegistered = true;
    }
    QThread *thread = QThread::create([] {
        QString ignored; // the answer and any failure are of no interest
        RequestUpdateInfo(MakeHoldHeaders(), ignored, &AckStop);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    AckThreads().removeAll(QPointer<QThread>());
    AckThreads().append(thread);
    thread->start();
}

// --- dialog ---

TUpdateDialogHook &DialogHook()
{
    static TUpdateDialogHook hook;
    return hook;
}

// A label that opens its tool tip when clicked.
class TLinkLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        QLabel::mouseReleaseEvent(Event);
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
            TFormHelper::OpenURL(this);
    }
};

// The question dialog. The extra line (separator and check box or link) is placed below the
// message box's own layout once that has sized the dialog, in showEvent.
class TUpdateMessageBox : public QMessageBox
{
public:
    explicit TUpdateMessageBox(QWidget *Parent)
        : QMessageBox(Parent)
    {}

    bool FExtraLine = false;
    QFrame *FSeparator = nullptr;
    QWidget *FControl = nullptr; // the check box or the label shown, if any

protected:
    void showEvent(QShowEvent *Event) override
    {
        const double scale = DialogScale(logicalDpiY());
        const int growth = FExtraLine ? ScaleValue(40 - DialogOffset, scale) : 0;
        // The grown height is kept free by a larger bottom margin of the message box's own
        // layout, so its size computation includes it and the buttons stay where they were.
        if (QLayout *box = layout()) {
            QMargins margins = box->contentsMargins();
            if (!FBaseBottomMargin)
                FBaseBottomMargin = margins.bottom();
            margins.setBottom(qMax(0, *FBaseBottomMargin + growth));
            box->setContentsMargins(margins);
        }
        QMessageBox::showEvent(Event);

        const QSize frame = UpdateDialogFrame(this);
        const int outerHeight = height() + frame.height();
        const int outerWidth = width() + frame.width();
        if (FExtraLine) {
            const TUpdateDialogGeometry g = UpdateDialogGeometry(outerHeight, DialogOffset, scale);
            FSeparator->setGeometry(0, g.SeparatorTop, outerWidth, 1);
            FSeparator->show();
            FSeparator->raise();
            if (FControl) {
                const int controlHeight = FControl->sizeHint().height();
                const int controlWidth =
                    qobject_cast<QCheckBox *>(FControl) ? outerWidth : FControl->sizeHint().width();
                FControl->setGeometry(g.ControlLeft, g.ControlTop, controlWidth, controlHeight);
                FControl->show();
                FControl->raise();
            }
        }

        // Centred on the screen rather than over the main window.
        if (const QScreen *where = screen()) {
            const QRect area = where->availableGeometry();
            move(area.x() + (area.width() - outerWidth) / 2,
                 area.y() + (area.height() - outerHeight) / 2);
        }
    }

private:
    std::optional<int> FBaseBottomMargin;
};

QPointer<QWidget> &MainFormPointer()
{
    static QPointer<QWidget> form;
    return form;
}

} // namespace

// --- links ---

void OpenDocument(const QString &Text)
{
    if (const auto &handler = OpenHandler()) {
        handler(Text);
        return;
    }
    QDesktopServices::openUrl(QUrl(Text));
}

void SetOpenDocumentHandler(std::function<void(const QString &)> Handler)
{
    OpenHandler() = std::move(Handler);
}

// --- the check ---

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

// --- the dialog ---

QString GetUpdateText(int Kind)
{
    struct Texts
    {
        const char16_t *Language;
        const char16_t *Question;
        const char16_t *Status;
        const char16_t *Yes;
        const char16_t *No;
    };
    static const Texts table[] = {
        {u"ko",
         u"업데이트 정보가 있습니다.\r\r안정적으로 사용하기 위해 업데이트를 하시길 "
         u"권장합니다.\r\r다운로드 받으시겠습니까?",
         u"업데이트 가능", u"예", u"아니오"},
        {u"ja",
         u"このプログラムがアップデートされました。\r\r安定的に使用するために新しくダウンロード"
         u"\u00B7実行することをお勧めします。\r\rダウンロードしますか。",
         u"アップデート可", u"はい", u"いいえ"},
        {u"zh", u"该程序已更新。\r\r建议下载并执行新程序以稳定使用。\r\r您要下载吗\uFF1F",
         u"可更新", u"是", u"否"},
        {u"de",
         u"Dieses Programm ist aktualisiert worden.\r\rEs wird empfohlen, es herunterzuladen "
         u"und neu auszuführen, um es stabil zu verwenden.\r\rMöchten Sie es herunterladen?",
         u"Update möglich", u"Ja", u"Nein"},
        {u"ru",
         u"Данная программа была обновлена.\r\rРекомендуется скачать и выполнить новое для "
         u"стабильного использования.\r\rВы хотите загрузить ее?",
         u"Обновление", u"Да", u"Нет"},
        {u"it",
         u"È disponibile una nuova versione del programma.\r\rTi suggeriamo di scaricare ed "
         u"aggiornare il programma.\r\rVuoi scaricare la nuova versione del programma?",
         u"Aggiornabile", u"Sì", u"No"},
        {u"fr",
         u"Ce programme a été mis à jour.\r\rIl est recommandé de télécharger et d'exécuter la "
         u"nouvelle version pour une utilisation stable.\r\rVoulez-vous le télécharger?",
         u"Maj dispo", u"Oui", u"Non"},
        {u"ar",
         u"تم تحديث هذا البرنامج.\r\rيُنصح بتنزيل النسخة الجديدة وتشغيلها لضمان الاستخدام "
         u"المستقر.\r\rهل تريد تنزيلها\u061F",
         u"تحديث متاح", u"نعم", u"لا"},
    };
    static const Texts english = {
        u"",
        u"This program has been updated.\r\rIt is recommended to download and execute new for "
        u"stable use.\r\rDo you want to download it?",
        u"Update available", u"Yes", u"No"};

    if (Kind < 0 || Kind > 3)
        return {};
    const QString language = CurrentLanguage();
    const Texts *texts = &english;
    for (const Texts &entry : table) {
        if (language == QStringView(entry.Language)) {
            texts = &entry;
            break;
        }
    }
    const char16_t *const kinds[] = {texts->Question, texts->Status, texts->Yes, texts->No};
    return QString::fromUtf16(kinds[Kind]);
}

QSize UpdateDialogFrame(const QWidget *Dialog)
{
    // The extra line is placed from the outer height, which assumes a title bar and border of
    // the usual size (39 pixels high, 16 wide at 96 dpi). Before a window manager has framed
    // the window Qt knows no frame at all, and some platforms draw only a thin one; then the
    // usual size is assumed, so the line lands below the buttons rather than on them.
    const double scale = DialogScale(Dialog->logicalDpiY());
    const QRect outer = Dialog->frameGeometry();
    return QSize(qMax(outer.width() - Dialog->width(), ScaleValue(16, scale)),
                 qMax(outer.height() - Dialog->height(), ScaleValue(39, scale)));
}

double DialogScale(int LogicalDpi)
{
    return qRound(LogicalDpi * 100.0 / 96.0) / 100.0;
}

int ScaleValue(int Value, double Scale)
{
    return qRound(Value * Scale);
}

TUpdateDialogGeometry UpdateDialogGeometry(int OuterHeightAfterGrowth, int Offset, double Scale)
{
    TUpdateDialogGeometry g;
    g.Growth = ScaleValue(40 - Offset, Scale);
    g.SeparatorTop = OuterHeightAfterGrowth - ScaleValue(76 - Offset, Scale);
    g.ControlTop = OuterHeightAfterGrowth - ScaleValue(66 - Offset, Scale);
    g.ControlLeft = ScaleValue(10, Scale);
    return g;
}

void SetUpdateDialogHook(TUpdateDialogHook Hook)
{
    DialogHook() = std::move(Hook);
}

bool UpdateDialog(const QString &Reply)
{
    QWidget *form = MainForm();
    const bool formShown = form && form->isVisible();
    // Made on the heap and watched: a main window destroyed while the question is open takes its
    // child dialog with it.
    const QPointer<TUpdateMessageBox> dialog = new TUpdateMessageBox(formShown ? form : nullptr);
    dialog->setIcon(QMessageBox::Warning);
    // The texts separate their sentences with carriage returns, which a label does not break on.
    dialog->setText(GetUpdateText(0).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    dialog->setDefaultButton(QMessageBox::Yes);
    dialog->setEscapeButton(QMessageBox::No);

    auto *separator = new QFrame(dialog);
    separator->setObjectName(QLatin1String(UpdateSeparatorName));
    separator->hide();
    auto *checkBox = new QCheckBox(dialog);
    checkBox->setObjectName(QLatin1String(UpdateCheckBoxName));
    checkBox->hide();
    auto *label = new TLinkLabel(dialog);
    label->setObjectName(QLatin1String(UpdateLinkLabelName));
    label->hide();

    const QString info = ExtractBetween(Reply, InfoStartMarker, QStringLiteral("}"));
    const QString style = Field(info, QStringLiteral("style"));
    const QString text = Field(info, QStringLiteral("text"));
    const QString flag = Field(info, QStringLiteral("flag"));
    const QString url = Field(info, QStringLiteral("url"));

    dialog->setWindowTitle(Translate(QGuiApplication::applicationDisplayName()));
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);

    if (flag.contains(QLatin1String("stayontop"))) {
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Without a main window on screen the dialog has no owner already and stands as a
        // window of its own; it then carries the application's icon.
        if (!formShown)
            dialog->setWindowIcon(QApplication::windowIcon());
    }

    for (QAbstractButton *button : dialog->buttons()) {
        const QMessageBox::StandardButton which = dialog->standardButton(button);
        if (which == QMessageBox::Yes)
            button->setText(GetUpdateText(2));
        else if (which == QMessageBox::No)
            button->setText(GetUpdateText(3));
    }

    if (!style.isEmpty()) {
        dialog->FExtraLine = true;
        separator->setFrameShape(QFrame::NoFrame);
        separator->setAutoFillBackground(true);
        QPalette grey = separator->palette();
        grey.setColor(QPalette::Window, QColor(0xCC, 0xCC, 0xCC));
        separator->setPalette(grey);
        dialog->FSeparator = separator;
    }
    if (style == QLatin1String("hold")) {
        checkBox->setText(text);
        checkBox->setChecked(false);
        dialog->FControl = checkBox;
    } else if (style == QLatin1String("note")) {
        label->setText(text);
        label->setTextFormat(Qt::PlainText);
        QPalette blue = label->palette();
        blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
        label->setPalette(blue);
        QFont font = label->font();
        font.setBold(false);
        font.setItalic(false);
        font.setStrikeOut(false);
        font.setUnderline(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(url);
        dialog->FControl = label;
    }

    if (const TUpdateDialogHook &hook = DialogHook())
        hook(dialog);
    const int result = dialog->exec();
    if (!dialog)
        return false; // gone with its window before it was answered

    const bool hold = checkBox->isChecked();
    delete dialog.data();
    if (hold)
        SendHoldAcknowledgement(); // whichever button was chosen
    return result == QMessageBox::Yes;
}

// --- the notice bar ---

void SetMainForm(QWidget *Form)
{
    MainFormPointer() = Form;
}

QWidget *MainForm()
{
    return MainFormPointer().data();
}

TUpdateStatusBar::TUpdateStatusBar(QWidget *Parent)
    : QStatusBar(Parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    setPalette(red);
}

void TUpdateStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TUpdateHelper::DrawUpdateStatus(this, FPanel, rect(), painter);
}

void TUpdateStatusBar::mouseReleaseEvent(QMouseEvent *Event)
{
    QStatusBar::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        TUpdateHelper::StatusClick(this);
}

void ShowUpdateNotice(const QString &Link)
{
    QWidget *form = MainForm();
    if (!form)
        return;
    auto *bar = form->findChild<TUpdateStatusBar *>(QStringLiteral("StatusBar"),
                                                    Qt::FindDirectChildrenOnly);
    if (!bar) {
        bar = new TUpdateStatusBar(form);
        const QSize before = form->size();
        if (auto *box = qobject_cast<QBoxLayout *>(form->layout())) {
            box->addWidget(bar);
        } else {
            bar->setGeometry(0, before.height(), before.width(), bar->height());
        }
        // The window grows by the bar, so the controls above keep their room.
        form->setFixedSize(before.width(), before.height() + bar->height());
        bar->show();
    }
    bar->panel().Text = GetUpdateText(1);
    bar->setToolTip(Link);
    bar->update();
}

void TUpdateHelper::DrawUpdateStatus(QStatusBar *StatusBar, const TStatusPanel &Panel,
                                     const QRect &Rect, QPainter &Painter)
{
    Painter.fillRect(Rect, StatusBar->palette().color(StatusBar->backgroundRole()));
    Painter.setFont(StatusBar->font());
    Painter.setPen(StatusBar->palette().color(QPalette::WindowText));
    Painter.drawText(Rect, Qt::AlignCenter | Qt::TextSingleLine, Panel.Text);
}

void TUpdateHelper::StatusClick(QObject *Sender)
{
    if (auto *bar = qobject_cast<QStatusBar *>(Sender))
        OpenDocument(bar->toolTip());
}

void TFormHelper::OpenURL(QObject *Sender)
{
    auto *control = qobject_cast<QWidget *>(Sender);
    if (control && IsWebLink(control->toolTip()))
        OpenDocument(control->toolTip());
}
