// The option panel of the main window: loading the saved options into the controls, storing
// each option the moment its control changes, and the folder picker.

#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "app/VariantPanel.h"

#include "app/PreviewPane.h"
#include "app/SpinEdit.h"
#include "config/Config.h"
#include "config/SavedOptions.h"
#include "convert/engine/BatchEngine.h"
#include "convert/engine/TypeProbe.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/system/SpecialFolders.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

// Handlers follow how the options behave when set from code as well as by the user: checking a
// radio button that was not checked runs its handler (toggled, not clicked), a spin field runs
// its handler whenever its text changes, and selecting a size mode from code does not run
// ChkSizeChange (activated fires for the user's choice only). LoadSettings relies on this to
// store the values it shows.
void TFrmPictrail::ConnectOptionHandlers()
{
    for (QRadioButton *button : {ChkPath_1, ChkPath_2}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked)
                ChkPath_1Click(button);
        });
    }
    // Keeping the tree means something only for the chosen folder.
    connect(ChkPath_2, &QRadioButton::toggled, ChkKeepTree, &QWidget::setEnabled);
    connect(ChkKeepTree, &QCheckBox::toggled, this, [this] { ChkKeepTreeClick(); });
    for (QRadioButton *button : {BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF, BtnJXL}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked)
                ChkJPGClick(button);
        });
    }
    connect(BtnSaveDir, &QAbstractButton::clicked, this, [this] { BtnSaveDirClick(); });
    connect(EditQuality, &TSpinEdit::changed, this, [this] { EditQualityChange(); });
    connect(EditJobs, &TSpinEdit::changed, this, [this] { EditJobsChange(); });
    connect(ChkFastEngine, &QCheckBox::toggled, this, [this] { ChkFastEngineClick(); });
    connect(CmbMetadata, &QComboBox::activated, this, [this] { MetadataOptionsChange(); });
    for (QCheckBox *box : {ChkKeepDates, ChkStrict})
        connect(box, &QCheckBox::toggled, this, [this] { MetadataOptionsChange(); });
    connect(ChkMaxSize, &QCheckBox::toggled, this, [this] { MaxSizeChange(); });
    connect(SpnMaxKb, &TSpinEdit::changed, this, [this] { MaxSizeChange(); });
    connect(EditSize, &TSpinEdit::changed, this, [this] { EditSizeChange(); });
    connect(ChkSize, &QComboBox::activated, this, [this] { ChkSizeChange(); });
    ConnectShapeHandlers();
}

void TFrmPictrail::LoadSettings()
{
    const SavedOptions saved = ReadSavedOptions();
    SaveFormat = saved.Format;
    if (FNamePanel)
        FNamePanel->load(saved.NameTemplate);
    if (FVariantPanel)
        FVariantPanel->load(saved.Variants);
    ChkPath_2->setText(saved.Folder);
    ChkSize->setCurrentIndex(saved.ResizeMode);
    ShowSizeFields(saved.ResizeMode);
    if (saved.ResizeMode == ResizeModes::Box || saved.ResizeMode == ResizeModes::Fill) {
        EditSize->setValue(saved.ResizeBoxWidth);
        EditSizeH->setValue(saved.ResizeBoxHeight);
    } else if (saved.ResizeMode > 0) {
        EditSize->setValue(saved.ResizeValue);
    }
    EditQuality->setValue(saved.Quality);
    {
        // Not stored back: a missing "jobs" keeps following the machine's processor count.
        const QSignalBlocker quiet(EditJobs);
        EditJobs->setValue(BatchEngine::ResolveJobs(saved.Jobs));
    }
    {
        // Not stored back: a missing "engine" stays missing, which means the tools.
        const QSignalBlocker quiet(ChkFastEngine);
        ChkFastEngine->setChecked(saved.Engine == EngineFast);
    }
    if (saved.ToFolder)
        ChkPath_2->setChecked(true);
    else
        ChkPath_1->setChecked(true);
    {
        // Not stored back: a missing "keep_tree" stays missing, meaning off.
        const QSignalBlocker quiet(ChkKeepTree);
        ChkKeepTree->setChecked(saved.KeepTree);
    }
    {
        // Not stored back: missing values stay missing, meaning keep, off and off.
        const QSignalBlocker quietDates(ChkKeepDates);
        const QSignalBlocker quietStrict(ChkStrict);
        CmbMetadata->setCurrentIndex(int(MetadataPolicyFromText(saved.Metadata)));
        ChkKeepDates->setChecked(saved.KeepDates);
        ChkStrict->setChecked(saved.Strict);
    }
    {
        // Not stored back: what is shown is what is stored. With no limit stored the field keeps
        // its default number for when the user turns the limit on.
        const QSignalBlocker quietCheck(ChkMaxSize);
        const QSignalBlocker quietField(SpnMaxKb);
        ChkMaxSize->setChecked(saved.MaxKb > 0);
        if (saved.MaxKb > 0)
            SpnMaxKb->setValue(saved.MaxKb);
    }
    LoadShapeSettings(saved);
    UpdateFormatControls(false);
    SyncSettings();
}

void TFrmPictrail::MaxSizeChange()
{
    SaveIntSetting(SavedKey::MaxKb, ChkMaxSize->isChecked() ? SpnMaxKb->value() : 0);
    UpdateMaxSizeControls();
    SyncSettings();
}

void TFrmPictrail::UpdateMaxSizeControls()
{
    const bool takesLimit = TakesSizeLimit(SaveFormat);
    ChkMaxSize->setEnabled(takesLimit);
    SpnMaxKb->setEnabled(takesLimit && ChkMaxSize->isChecked());
    LblMaxKb->setEnabled(SpnMaxKb->isEnabled());
}

void TFrmPictrail::MetadataOptionsChange()
{
    TConfig Config(SavedOptionsStore());
    Config.WriteString(SavedKey::Metadata,
                       MetadataPolicyText(MetadataPolicy(CmbMetadata->currentIndex())));
    Config.WriteInteger(SavedKey::KeepDates, ChkKeepDates->isChecked() ? 1 : 0);
    Config.WriteInteger(SavedKey::Strict, ChkStrict->isChecked() ? 1 : 0);
    SyncSettings();
}

void TFrmPictrail::SaveIntSetting(const QString &Name, int Value)
{
    TConfig Config(SavedOptionsStore());
    Config.WriteInteger(Name, Value);
}

void TFrmPictrail::SaveStringSetting(const QString &Name, const QString &Value)
{
    TConfig Config(SavedOptionsStore());
    Config.WriteString(Name, Value);
}

QString TFrmPictrail::CaptionFormat() const
{
    // With outputs per file the button names what they make, not the format buttons' choice,
    // which then only fills in for a variant that names none.
    const QList<OutputVariant> variants =
        FAutoBase ? FAutoBase->Variants
                  : (FVariantPanel ? FVariantPanel->variants() : QList<OutputVariant>());
    QStringList formats;
    for (const OutputVariant &variant : variants) {
        const QString format = variant.Format.isEmpty() ? SaveFormat : variant.Format;
        if (!formats.contains(format))
            formats << format;
    }
    return formats.isEmpty() ? SaveFormat : formats.join(QStringLiteral(", "));
}

void TFrmPictrail::UpdateStartCaption()
{
    if (IsRunning() || AutoMode)
        return;
    BtnStart->setText(FormatCaption(Translate(QStringLiteral("%s 로 변환하기")), CaptionFormat()));
    FitStartButton();
}

void TFrmPictrail::UpdateFormatControls(bool Save)
{
    BtnStart->setText(FormatCaption(Translate(QStringLiteral("%s 로 변환하기")), CaptionFormat()));
    FitStartButton();
    // Only the exact upper-case names check a radio button; anything else leaves them as they are.
    QRadioButton *buttons[] = {BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF, BtnJXL};
    const qsizetype index = TargetFormats().indexOf(SaveFormat);
    if (index >= 0)
        buttons[index]->setChecked(true);
    if (Save)
        SaveStringSetting(SavedKey::Format, SaveFormat);
    UpdateMaxSizeControls();
    SyncSettings();
}

void TFrmPictrail::ChkJPGClick(QObject *Sender)
{
    if (auto *item = qobject_cast<QAction *>(Sender))
        SaveFormat = item->text();
    else if (auto *button = qobject_cast<QRadioButton *>(Sender))
        SaveFormat = button->text();
    UpdateFormatControls(true);
}

void TFrmPictrail::EditQualityChange()
{
    SaveIntSetting(SavedKey::Quality, EditQuality->value());
    SyncSettings();
}

void TFrmPictrail::EditJobsChange()
{
    SaveIntSetting(SavedKey::Jobs, EditJobs->value());
}

void TFrmPictrail::ChkFastEngineClick()
{
    SaveStringSetting(SavedKey::Engine, ChkFastEngine->isChecked() ? EngineFast : EngineTools);
    SyncSettings();
}

void TFrmPictrail::EditSizeChange()
{
    // What is stored is what a run gets: the number within the field's limits.
    const int mode = ChkSize->currentIndex();
    const int value = EditSize->CheckValue(EditSize->value());
    if (mode == ResizeModes::Box || mode == ResizeModes::Fill)
        SaveStringSetting(SavedKey::ResizeBox,
                          BoxText(QSize(value, EditSizeH->CheckValue(EditSizeH->value()))));
    else if (mode != ResizeModes::Original)
        SaveIntSetting(mode == ResizeModes::Width      ? SavedKey::ResizeWidth
                       : mode == ResizeModes::Height   ? SavedKey::ResizeHeight
                       : mode == ResizeModes::LongEdge ? SavedKey::ResizeLong
                                                       : SavedKey::ResizePercent,
                       value);
    SyncSettings();
}

void TFrmPictrail::ChkSizeChange()
{
    const int mode = ChkSize->currentIndex();
    SaveIntSetting(SavedKey::Resize, mode);
    ShowSizeFields(mode);
    {
        // The width shown after switching defaults to 540, unlike the 640 of start-up.
        TConfig Config(SavedOptionsStore());
        if (mode == ResizeModes::Width)
            EditSize->setValue(
                Config.ReadInteger(SavedKey::ResizeWidth, SavedLimit::DefaultWidthOnSwitch));
        else if (mode == ResizeModes::Height)
            EditSize->setValue(
                Config.ReadInteger(SavedKey::ResizeHeight, SavedLimit::DefaultHeight));
        else if (mode == ResizeModes::LongEdge)
            EditSize->setValue(
                Config.ReadInteger(SavedKey::ResizeLong, SavedLimit::DefaultLongEdge));
        else if (mode == ResizeModes::Percent)
            EditSize->setValue(
                Config.ReadInteger(SavedKey::ResizePercent, SavedLimit::DefaultPercent));
        else if (mode == ResizeModes::Box || mode == ResizeModes::Fill) {
            const QSize box =
                BoxFromText(Config.ReadString(SavedKey::ResizeBox, QString()))
                    .value_or(QSize(SavedLimit::DefaultBoxSide, SavedLimit::DefaultBoxSide));
            EditSize->setValue(box.width());
            EditSizeH->setValue(box.height());
        }
    }
    SyncSettings();
}

void TFrmPictrail::ChkPath_1Click(QObject *Sender)
{
    // "ChkPath_1" stores 1, "ChkPath_2" stores 2.
    bool ok = false;
    const int choice = Sender ? Sender->objectName().mid(8).toInt(&ok) : 0;
    if (ok)
        SaveIntSetting(SavedKey::Save, choice);
}

void TFrmPictrail::ChkKeepTreeClick()
{
    SaveIntSetting(SavedKey::KeepTree, ChkKeepTree->isChecked() ? 1 : 0);
    SyncSettings();
}

void TFrmPictrail::BtnSaveDirClick()
{
    QString Path = ChkPath_2->text();
    if (SelectFolder(Path)) {
        SaveStringSetting(SavedKey::SavePath, Path);
        ChkPath_2->setText(Path);
        // Choosing a folder is choosing to convert into it (its handler stores the choice).
        ChkPath_2->setChecked(true);
    }
}

bool TFrmPictrail::SelectFolder(QString &Path)
{
    QFileDialog dialog(this, Translate(QStringLiteral("폴더 선택")));
    dialog.setObjectName(QStringLiteral("SelectFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, Translate(QStringLiteral("선택")));
    dialog.setDirectory(Path);
    dialog.selectFile(Path);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    Path = QDir::toNativeSeparators(QDir::cleanPath(chosen.first()));
    return true;
}

void TFrmPictrail::SyncSettings()
{
    ConversionSettings current;
    current.SaveFormat = SaveFormat;
    current.Quality = EditQuality->value();
    current.SavePath = SavePath;
    current.AutoMode = AutoMode;
    current.KeepTree = ChkKeepTree->isChecked();
    current.Engine = ChkFastEngine->isChecked() ? EngineFast : EngineTools;
    current.Metadata = MetadataPolicyText(MetadataPolicy(CmbMetadata->currentIndex()));
    current.KeepDates = ChkKeepDates->isChecked();
    current.Strict = ChkStrict->isChecked();
    // In bytes, and only for a target that takes a limit: 0 is no limit.
    if (ChkMaxSize->isChecked() && TakesSizeLimit(SaveFormat))
        current.MaxBytes = qint64(SpnMaxKb->value()) * 1024;
    SyncShapeSettings(current);
    if (FNamePanel)
        current.NameTemplate = FNamePanel->nameTemplate();
    if (FVariantPanel) {
        current.Variants = FVariantPanel->variants();
        // Each label tells what a variant makes of the options as they now stand.
        FVariantPanel->refresh(current);
    }
    // An /auto run is the defaults with its format, or its preset, beside the sources unless the
    // preset names a folder.
    if (FAutoBase) {
        current = *FAutoBase;
        current.AutoMode = true;
    }
    Settings.update([&current](ConversionSettings &shared) { shared = current; });
    // Files the detection table leaves untyped are asked of the engine that will convert them.
    ListFile->fileModel()->setTypeProbe(TypeProbeFor(current.Engine, DefaultToolFolder()));
    PnlPreview->setSettings(current);
    if (FNamePanel)
        FNamePanel->refreshPreview();
}
