#include "app/NamePanel.h"

#include "app/MainWindow.h"
#include "app/SpinEdit.h"
#include "config/Presets.h"
#include "config/SavedOptions.h"
#include "convert/engine/BatchEngine.h"
#include "convert/engine/DryRun.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputFolder.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "translate/Translate.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

PresetNameHandler &presetNameHandler()
{
    static PresetNameHandler handler;
    return handler;
}

QString askPresetName(QWidget *Parent, const QString &Suggested)
{
    if (const PresetNameHandler &handler = presetNameHandler())
        return handler(Parent, Suggested);
    bool ok = false;
    const QString name = QInputDialog::getText(Parent, Parent->windowTitle(),
                                               Translate(QStringLiteral("프리셋 이름:")),
                                               QLineEdit::Normal, Suggested, &ok);
    return ok ? name : QString();
}

// The first item of the preset list: the options as they stand.
QString noPresetText()
{
    return Translate(QStringLiteral("(프리셋 없음)"));
}

} // namespace

void SetPresetNameHandler(PresetNameHandler Handler)
{
    presetNameHandler() = std::move(Handler);
}

NamePanel::NamePanel(TFrmPictrail *Window)
    : QObject(Window)
    , m_window(Window)
{
    setObjectName(QStringLiteral("NamePanel"));
    // Source texts; the window translates them with everything else at start-up. Below the
    // option groups, in what is left of the card at the window's first size: one row, and the
    // preview in the title's line, so the card needs no scrolling.
    GrpName = new QGroupBox(QStringLiteral("출력 파일 이름"), Window->PnlSetting);
    GrpName->setObjectName(QStringLiteral("GrpName"));
    GrpName->setGeometry(8, 317, 413, 44);
    EditName = new QLineEdit(GrpName);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setGeometry(16, 17, 381, 22);
    EditName->setPlaceholderText(QStringLiteral("{name}"));
    EditName->setToolTip(QStringLiteral(
        "{name} 원본 이름, {ext} 확장자, {format} 형식, {width} {height} 크기, {n} 순번, {date} "
        "촬영 날짜, {parent} 폴더 이름"));
    LblNamePreview = new QLabel(GrpName);
    LblNamePreview->setObjectName(QStringLiteral("LblNamePreview"));
    LblNamePreview->setTextFormat(Qt::PlainText);
    // Over the frame's top line, right of the title, which it continues.
    LblNamePreview->setAutoFillBackground(true);
    m_tokensTip = EditName->toolTip();
    connect(EditName, &QLineEdit::textChanged, this, [this] {
        // A template the rules refuse is not stored: the next start keeps the last good one.
        if (!m_loading && problem().isEmpty())
            m_window->SaveStringSetting(SavedKey::Name, nameTemplate());
        m_window->SyncSettings();
    });

    PnlPreset = new QWidget(Window->PnlHome);
    PnlPreset->setObjectName(QStringLiteral("PnlPreset"));
    auto *row = new QHBoxLayout(PnlPreset);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(6);
    CmbPreset = new QComboBox(PnlPreset);
    CmbPreset->setObjectName(QStringLiteral("CmbPreset"));
    CmbPreset->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CmbPreset->setMinimumContentsLength(8);
    BtnSavePreset = new QPushButton(QStringLiteral("다른 이름으로 저장…"), PnlPreset);
    BtnSavePreset->setObjectName(QStringLiteral("BtnSavePreset"));
    BtnDeletePreset = new QPushButton(QStringLiteral("프리셋 삭제"), PnlPreset);
    BtnDeletePreset->setObjectName(QStringLiteral("BtnDeletePreset"));
    row->addWidget(CmbPreset, 1);
    row->addWidget(BtnSavePreset);
    row->addWidget(BtnDeletePreset);
    if (auto *column = qobject_cast<QVBoxLayout *>(Window->PnlHome->layout()))
        column->insertWidget(column->indexOf(Window->PnlMenu), PnlPreset);
    connect(CmbPreset, &QComboBox::activated, this, &NamePanel::PresetChosen);
    connect(BtnSavePreset, &QPushButton::clicked, this, &NamePanel::SavePresetClick);
    connect(BtnDeletePreset, &QPushButton::clicked, this, &NamePanel::DeletePresetClick);

    // The Start button's own menu, on an arrow at its left: the format menu that opens from
    // the button itself keeps its formats only.
    PnlStartMenu = new QWidget(Window->PnlMenu);
    PnlStartMenu->setObjectName(QStringLiteral("PnlStartMenu"));
    PnlStartMenu->setFixedSize(StartMenuWidth, 46);
    BtnStartMenu = new QToolButton(PnlStartMenu);
    BtnStartMenu->setObjectName(QStringLiteral("BtnStartMenu"));
    BtnStartMenu->setGeometry(0, 8, StartMenuWidth - 2, 35);
    BtnStartMenu->setArrowType(Qt::DownArrow);
    BtnStartMenu->setAutoRaise(true);
    BtnStartMenu->setPopupMode(QToolButton::InstantPopup);
    // The arrow is the button's whole face; the style's own menu mark would be a second one.
    BtnStartMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    PopStart = new QMenu(BtnStartMenu);
    PopStart->setObjectName(QStringLiteral("PopStart"));
    BtnConvertAgain = PopStart->addAction(QStringLiteral("모두 다시 변환"));
    BtnConvertAgain->setObjectName(QStringLiteral("BtnConvertAgain"));
    BtnStartMenu->setMenu(PopStart);
    BtnStartMenu->setToolTip(QStringLiteral("모두 다시 변환"));
    connect(BtnConvertAgain, &QAction::triggered, Window, &TFrmPictrail::ConvertAllAgain);
    if (auto *menuRow = qobject_cast<QHBoxLayout *>(Window->PnlMenu->layout()))
        menuRow->insertWidget(menuRow->indexOf(Window->PnlStart), PnlStartMenu);

    FileListModel *model = Window->ListFile->fileModel();
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &NamePanel::refreshPreview);
    connect(model, &QAbstractItemModel::modelReset, this, &NamePanel::refreshPreview);
    Window->ListFile->setNamePreview([this](int Row) { return plannedNames(Row); });
    // After a run the names already written are taken: the preview moves on.
    connect(Window->engine(), &BatchEngine::finished, this, &NamePanel::refreshPreview);
    refreshPresets();
}

QString NamePanel::nameTemplate() const
{
    const QString text = EditName->text();
    // An empty field is the default, as its placeholder shows.
    return text.isEmpty() ? QStringLiteral("{name}") : text;
}

QString NamePanel::problem() const
{
    const QString detail = NameTemplateProblem(nameTemplate());
    if (detail.isEmpty())
        return {};
    return Translate(QStringLiteral("이름 템플릿을 쓸 수 없습니다")) + QStringLiteral(": ") +
           detail;
}

void NamePanel::load(const QString &Template)
{
    m_loading = true;
    EditName->setText(Template == QLatin1String("{name}") ? QString() : Template);
    m_loading = false;
}

QString NamePanel::plannedNames(int Row) const
{
    const FileListModel *model = m_window->ListFile->fileModel();
    const TFileInfo *info = model->info(Row);
    if (!info || !problem().isEmpty())
        return {};
    const ConversionSettings settings = m_window->Settings.snapshot();
    // The folder the run would write into: the chosen one (unless /auto), else beside the source.
    ConversionSettings planned = settings;
    if (m_window->ChkPath_2->isChecked() && !m_window->AutoMode)
        planned.SavePath = OutputFolderPath(m_window->ChkPath_2->text());
    const QList<DryRunFile> files = DryRunOutputs(planned, {*info}, {Row}, model->count());
    if (files.isEmpty())
        return {};
    QStringList outputs;
    if (files.first().variants.isEmpty()) {
        if (!files.first().reason.isEmpty())
            return {};
        outputs = files.first().outputs;
    } else {
        // Each variant's names; one that would fail names nothing, the others still tell theirs.
        for (const DryRunFile::Variant &variant : files.first().variants) {
            if (variant.reason.isEmpty())
                outputs << variant.outputs;
        }
    }
    QStringList names;
    for (const QString &output : std::as_const(outputs))
        names << QFileInfo(output).fileName();
    return names.join(QLatin1Char('\n'));
}

void NamePanel::refreshPreview()
{
    // The title is translated by now; the preview starts a little right of it.
    const int left = 8 + GrpName->fontMetrics().horizontalAdvance(GrpName->title()) + 12;
    LblNamePreview->setGeometry(left, 0, std::max(0, GrpName->width() - 16 - left),
                                GrpName->fontMetrics().height());
    const QString refused = problem();
    LblNamePreview->setStyleSheet(refused.isEmpty() ? QString()
                                                    : QStringLiteral("color: #c0392b;"));
    if (!refused.isEmpty()) {
        LblNamePreview->setText(LblNamePreview->fontMetrics().elidedText(refused, Qt::ElideRight,
                                                                         LblNamePreview->width()));
        LblNamePreview->setToolTip(refused);
        EditName->setToolTip(refused);
        return;
    }
    EditName->setToolTip(Translate(m_tokensTip));
    // The first rows as they would be written; the list's tool tips tell every row.
    const FileListModel *model = m_window->ListFile->fileModel();
    QStringList lines;
    // The rows the next Start converts: a converted row keeps its outputs.
    for (int row = 0; row < model->count() && lines.size() < 5; ++row) {
        if (model->state(row) == FileStatus::Done)
            continue;
        const QString names = plannedNames(row);
        if (!names.isEmpty())
            lines << model->info(row)->Title + QStringLiteral(" → ") +
                         names.section(QLatin1Char('\n'), 0, 0) +
                         (names.contains(QLatin1Char('\n')) ? QStringLiteral(", …") : QString());
    }
    const QString first = lines.value(0);
    LblNamePreview->setText(
        LblNamePreview->fontMetrics().elidedText(first, Qt::ElideMiddle, LblNamePreview->width()));
    LblNamePreview->setToolTip(lines.join(QLatin1Char('\n')));
}

void NamePanel::refreshPresets(const QString &Select)
{
    const QSignalBlocker quiet(CmbPreset);
    CmbPreset->clear();
    CmbPreset->addItem(noPresetText());
    const QStringList names = PresetNames();
    CmbPreset->addItems(names);
    const qsizetype at = names.indexOf(Select);
    CmbPreset->setCurrentIndex(at < 0 ? 0 : int(at) + 1);
    BtnDeletePreset->setEnabled(CmbPreset->currentIndex() > 0);
}

void NamePanel::PresetChosen(int Index)
{
    BtnDeletePreset->setEnabled(Index > 0);
    if (Index <= 0 || m_window->IsRunning())
        return;
    Preset preset;
    if (!ReadPreset(CmbPreset->itemText(Index), &preset)) {
        refreshPresets();
        return;
    }
    // The preset becomes the window's options, as if each had been set by hand.
    StorePresetAsOptions(preset);
    m_window->LoadSettings();
    m_window->UpdateFormatControls(false);
}

void NamePanel::SavePresetClick()
{
    const QString suggested = CmbPreset->currentIndex() > 0 ? CmbPreset->currentText() : QString();
    const QString name = askPresetName(m_window, suggested).trimmed();
    if (name.isEmpty())
        return;
    m_window->SyncSettings();
    Preset preset;
    preset.Settings = m_window->Settings.snapshot();
    preset.Settings.AutoMode = false;
    preset.Settings.SavePath = m_window->ChkPath_2->isChecked()
                                   ? OutputFolderPath(m_window->ChkPath_2->text())
                                   : QString();
    preset.Jobs = m_window->EditJobs->value();
    QString error;
    if (!SavePreset(name, preset, &error)) {
        QMessageBox::warning(m_window, m_window->windowTitle(), error);
        return;
    }
    refreshPresets(FindPreset(name));
}

void NamePanel::DeletePresetClick()
{
    if (CmbPreset->currentIndex() <= 0)
        return;
    DeletePreset(CmbPreset->currentText());
    refreshPresets();
}
