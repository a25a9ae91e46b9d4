// The question offering an update, with its optional extra line (a check box that asks the
// service to hold the offer, or a link), and the acknowledgement that check box sends.

#include "update/Update.h"

#include "translate/Translate.h"
#include "update/Strings.h"
#include "update/UpdateRequest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>

#include <optional>

int DialogOffset = 0;

namespace {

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

} // namespace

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
