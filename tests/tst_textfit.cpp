#include "TestEnv.h"
#include "TestTools.h"

#include "app/ListActions.h"
#include "app/MainWindow.h"
#include "app/PreviewPane.h"
#include "app/ProgressText.h"
#include "app/RunPanel.h"
#include "app/SpinEdit.h"
#include "convert/engine/BatchEngine.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace {

constexpr int RunTimeout = 30000;

// Every text a person can see in Window that does not fit the room its control gives it, as
// "where: control "text" needs N px, has M". Controls are found by walking the window, so a
// control added later is checked without a line more here.
// How much of Widget's width is out of sight: cut off by its parents (a control pushed past the
// edge of its panel) or covered by a sibling (two controls squeezed into one place).
int hiddenWidth(QWidget *Window, QWidget *Widget)
{
    int covered = 0;
    if (QWidget *parent = Widget->parentWidget()) {
        for (QWidget *sibling : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (sibling != Widget && sibling->isVisibleTo(Window) && !sibling->isWindow())
                covered += sibling->geometry().intersected(Widget->geometry()).width();
        }
    }
    QRect visible = Widget->rect();
    for (QWidget *w = Widget; w && w != Window; w = w->parentWidget()) {
        visible.translate(w->pos());
        if (QWidget *parent = w->parentWidget())
            visible = visible.intersected(parent->rect());
    }
    return covered + Widget->width() - visible.width();
}

QStringList cutTexts(QWidget *Window, const QString &Where)
{
    QStringList cut;
    QWidget *current = nullptr;
    const auto check = [&](const QWidget *control, const QString &text, int needed, int room) {
        room -= hiddenWidth(Window, current);
        if (!text.isEmpty() && needed > room)
            cut << QStringLiteral("%1: %2 \"%3\" needs %4 px, has %5")
                       .arg(Where, control->objectName(), text)
                       .arg(needed)
                       .arg(room);
    };
    for (QWidget *widget : Window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(Window))
            continue;
        current = widget;
        const QFontMetrics fm(widget->font());
        // Plain controls clip a long text, so what counts is the ink of its letters.
        const auto ink = [&fm](const QString &text) { return fm.boundingRect(text).width(); };
        QStyle *style = widget->style();
        if (auto *styled = qobject_cast<TStyledButton *>(widget)) {
            // A styled button cuts a caption wider than its room short with "...", and text
            // widths differ by a pixel or so between this offscreen run and a real screen: its
            // caption must fit with a little to spare.
            constexpr int slack = 2;
            if (styled->showCaption())
                check(styled, styled->text(), styled->captionWidth(styled->text()) + slack,
                      styled->captionRect().width());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QRadioButton *>(button))
                contents = QStyle::SE_RadioButtonContents;
            else if (qobject_cast<QCheckBox *>(button))
                contents = QStyle::SE_CheckBoxContents;
            else if (!qobject_cast<QPushButton *>(button))
                continue;
            check(button, button->text(), ink(button->text()),
                  style->subElementRect(contents, &option, button).width());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->wordWrap() || label->textFormat() == Qt::RichText)
                continue;
            check(label, label->text(), ink(label->text()),
                  label->contentsRect().width() - 2 * label->margin());
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            // The title sits inside the frame's rounded corners.
            check(group, group->title(), ink(group->title()), group->width() - 16);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const int room = style
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, combo)
                                 .width();
            for (int i = 0; i < combo->count(); ++i)
                check(combo, combo->itemText(i), ink(combo->itemText(i)), room);
        } else if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
            if (bar->isTextVisible())
                check(bar, bar->text(), ink(bar->text()), bar->width() - 4);
        } else if (auto *header = qobject_cast<QHeaderView *>(widget)) {
            const int margins = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                const QString title =
                    header->model()->headerData(i, header->orientation()).toString();
                check(header, title, ink(title), header->sectionSize(i) - margins);
            }
        }
    }
    return cut;
}

void writePicture(const QString &path)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitTranslation();
        QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail")).clear();
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("picture.png"));
        writePicture(m_file);
        m_bad = m_dir.filePath(QStringLiteral("bad.png"));
        writePicture(m_bad);
    }
    void cleanupTestCase() { SetCurrentLanguage(QStringLiteral("en")); }

    void everyTextFits_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *code : {"ko", "en", "ja", "zh", "ru", "it", "fr"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    // Both cards, a run, a stopped run, a finished run and the /auto captions, in each language.
    void everyTextFits()
    {
        QFETCH(QString, language);
        SetCurrentLanguage(language);
        QStringList cut;
        SlowTools slow;
        QVERIFY(slow.isValid());
        {
            TFrmPictrail window;
            window.FormCreate({QStringLiteral("pictrail")});
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.AddFile({m_file});
            cut << cutTexts(&window, QStringLiteral("Home"));
            // Every size mode, with the size field it shows.
            for (int mode = 1; mode < window.ChkSize->count(); ++mode) {
                window.ChkSize->setCurrentIndex(mode);
                window.ChkSizeChange();
                cut << cutTexts(&window, QStringLiteral("Home, size mode %1").arg(mode));
            }
            window.BtnHomeClick(window.BtnConfig);
            cut << cutTexts(&window, QStringLiteral("Config"));
            // Every format caption the Start button can get.
            for (QRadioButton *format : window.findChildren<QRadioButton *>()) {
                if (!format->objectName().startsWith(QLatin1String("Btn")))
                    continue;
                format->setChecked(true);
                window.BtnHomeClick(window.BtnHome);
                cut << cutTexts(&window, QStringLiteral("Home, ") + format->text());
                window.BtnHomeClick(window.BtnConfig);
            }
            window.BtnHomeClick(window.BtnHome);

            // The preview pane beside both cards, in both of its modes.
            window.BtnPreview->click();
            cut << cutTexts(&window, QStringLiteral("Home, preview"));
            window.PnlPreview->CmbPreviewMode->setCurrentIndex(1);
            window.BtnHomeClick(window.BtnConfig);
            cut << cutTexts(&window, QStringLiteral("Config, preview split"));
            window.BtnHomeClick(window.BtnHome);
            window.BtnPreview->click();

            window.engine()->setToolFolder(slow.folder());
            window.BtnStartClick();
            QVERIFY(window.IsRunning());
            cut << cutTexts(&window, QStringLiteral("running"));
            // The longest count and time left a run of thousands of files shows.
            window.ProgressBar->setFormat(ProgressText(1000, 9999, qint64(36000) * 1000));
            cut << cutTexts(&window, QStringLiteral("running, time left"));
            window.StopRun();
            QTRY_VERIFY_WITH_TIMEOUT(!window.IsRunning(), RunTimeout);
            cut << cutTexts(&window, QStringLiteral("stopped"));
            // The longest summary a run can leave: stopped, four-figure counts, sizes that take
            // a decimal and a percentage of three figures.
            window.LblSummary->setText(
                RunSummary(9999, 9999, qint64(38) << 30, qint64(999) << 20, true));
            cut << cutTexts(&window, QStringLiteral("summary"));
            // The filter row a run's results bring, over the list.
            window.ListFile->fileModel()->setState(0, FileStatus::Failed);
            QTRY_VERIFY(window.listActions()->PnlFilter->isVisible());
            cut << cutTexts(&window, QStringLiteral("filter row"));
            // The size limit's controls, also while another target disables them.
            window.BtnHomeClick(window.BtnConfig);
            window.ChkMaxSize->setChecked(true);
            window.SpnMaxKb->setValue(1024 * 1024);
            cut << cutTexts(&window, QStringLiteral("Config, size limit"));
            window.BtnPNG->setChecked(true);
            cut << cutTexts(&window, QStringLiteral("Config, PNG"));
            window.BtnHomeClick(window.BtnHome);
        }
        {
            // An /auto run that converts everything, and one that does not.
            SlowTools quick(0);
            ToolEnvironment env;
            env.set("RECORDING_TOOL_FAIL_IF", "bad.png");
            for (const QString &file : {m_file, m_bad}) {
                TFrmPictrail window;
                window.FormCreate({QStringLiteral("pictrail"), QStringLiteral("/auto"),
                                   QStringLiteral("WEBP"), file});
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                cut << cutTexts(&window, QStringLiteral("/auto"));
                window.engine()->setToolFolder(quick.folder());
                window.BtnStartClick();
                QTRY_VERIFY_WITH_TIMEOUT(!window.IsRunning(), RunTimeout);
                cut << cutTexts(&window,
                                QStringLiteral("/auto finished: ") + window.BtnStart->text());
            }
        }
        for (const QString &line : std::as_const(cut))
            qInfo("%s", qPrintable(line));
        QVERIFY2(cut.isEmpty(), "texts cut short (listed above)");
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QString m_bad;
};

PICTRAIL_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
