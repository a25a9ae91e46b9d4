// The option panel of the main window: loading the saved options into the controls, storing
// each option the moment its control changes, and the folder picker.

#include "app/MainWindow.h"

#include "config/Config.h"
#include "config/SpinEdit.h"
#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/system/SpecialFolders.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

const QString StorePath = QStringLiteral("Vantorel\\Pictrail");

const QStringList &FormatNames()
{
    static const QStringList names{QStringLiteral("JPG"),  QStringLiteral("PNG"),
                                   QStringLiteral("GIF"),  QStringLiteral("WEBP"),
                                   QStringLiteral("TIFF"), QStringLiteral("AVIF")};
    return names;
}

} // namespace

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
    for (QRadioButton *button : {BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked)
                ChkJPGClick(button);
        });
    }
    connect(BtnSaveDir, &QAbstractButton::clicked, this, [this] { BtnSaveDirClick(); });
    connect(EditQuality, &TSpinEdit::changed, this, [this] { EditQualityChange(); });
    connect(EditJobs, &TSpinEdit::changed, this, [this] { EditJobsChange(); });
    connect(ChkFastEngine, &QCheckBox::toggled, this, [this] { ChkFastEngineClick(); });
    connect(EditSize, &TSpinEdit::changed, this, [this] { EditSizeChange(); });
    connect(ChkSize, &QComboBox::activated, this, [this] { ChkSizeChange(); });
}

QString TFrmPictrail::DefaultSavePath()
{
    return GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Pictrail");
}

void TFrmPictrail::LoadSettings()
{
    {
        TConfig Config(StorePath);
        SaveFormat = Config.ReadString(QStringLiteral("format"), QStringLiteral("JPG"));
        ChkPath_2->setText(Config.ReadString(QStringLiteral("savepath"), DefaultSavePath()));
        ChkSize->setCurrentIndex(Config.ReadInteger(QStringLiteral("resize"), 0));
        const int mode = ChkSize->currentIndex();
        EditSize->setVisible(mode > 0);
        if (mode == 1)
            EditSize->setValue(Config.ReadInteger(QStringLiteral("resize_w"), 640));
        else if (mode == 2)
            EditSize->setValue(Config.ReadInteger(QStringLiteral("resize_h"), 540));
        EditQuality->setValue(Config.ReadInteger(QStringLiteral("quality"), 75));
        {
            // Not stored back: a missing "jobs" keeps following the machine's processor count.
            const QSignalBlocker quiet(EditJobs);
            EditJobs->setValue(
                BatchEngine::ResolveJobs(Config.ReadInteger(QStringLiteral("jobs"), 0)));
        }
        {
            // Not stored back: a missing "engine" stays missing, which means the tools.
            const QSignalBlocker quiet(ChkFastEngine);
            ChkFastEngine->setChecked(Config.ReadString(QStringLiteral("engine"), EngineTools) ==
                                      EngineFast);
        }
        if (Config.ReadInteger(QStringLiteral("save"), -1) == 2)
            ChkPath_2->setChecked(true);
        else
            ChkPath_1->setChecked(true);
        {
            // Not stored back: a missing "keep_tree" stays missing, meaning off.
            const QSignalBlocker quiet(ChkKeepTree);
            ChkKeepTree->setChecked(Config.ReadInteger(QStringLiteral("keep_tree"), 0) != 0);
        }
    }
    UpdateFormatControls(false);
    SyncSettings();
}

void TFrmPictrail::SaveIntSetting(const QString &Name, int Value)
{
    TConfig Config(StorePath);
    Config.WriteInteger(Name, Value);
}

void TFrmPictrail::SaveStringSetting(const QString &Name, const QString &Value)
{
    TConfig Config(StorePath);
    Config.WriteString(Name, Value);
}

void TFrmPictrail::UpdateFormatControls(bool Save)
{
    BtnStart->setText(FormatCaption(Translate(QStringLiteral("%s 로 변환하기")), SaveFormat));
    FitStartButton();
    // Only the exact upper-case names check a radio button; anything else leaves them as they are.
    QRadioButton *buttons[] = {BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF};
    const qsizetype index = FormatNames().indexOf(SaveFormat);
    if (index >= 0)
        buttons[index]->setChecked(true);
    if (Save)
        SaveStringSetting(QStringLiteral("format"), SaveFormat);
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
    SaveIntSetting(QStringLiteral("quality"), EditQuality->value());
    SyncSettings();
}

void TFrmPictrail::EditJobsChange()
{
    SaveIntSetting(QStringLiteral("jobs"), EditJobs->value());
}

void TFrmPictrail::ChkFastEngineClick()
{
    SaveStringSetting(QStringLiteral("engine"),
                      ChkFastEngine->isChecked() ? EngineFast : EngineTools);
    SyncSettings();
}

void TFrmPictrail::EditSizeChange()
{
    const int mode = ChkSize->currentIndex();
    if (mode == 1)
        SaveIntSetting(QStringLiteral("resize_w"), EditSize->value());
    else if (mode == 2)
        SaveIntSetting(QStringLiteral("resize_h"), EditSize->value());
    SyncSettings();
}

void TFrmPictrail::ChkSizeChange()
{
    const int mode = ChkSize->currentIndex();
    SaveIntSetting(QStringLiteral("resize"), mode);
    EditSize->setVisible(mode > 0);
    {
        // The width shown after switching defaults to 540, unlike the 640 of start-up.
        TConfig Config(StorePath);
        if (mode == 1)
            EditSize->setValue(Config.ReadInteger(QStringLiteral("resize_w"), 540));
        else if (mode == 2)
            EditSize->setValue(Config.ReadInteger(QStringLiteral("resize_h"), 540));
    }
    SyncSettings();
}

void TFrmPictrail::ChkPath_1Click(QObject *Sender)
{
    // "ChkPath_1" stores 1, "ChkPath_2" stores 2.
    bool ok = false;
    const int choice = Sender ? Sender->objectName().mid(8).toInt(&ok) : 0;
    if (ok)
        SaveIntSetting(QStringLiteral("save"), choice);
}

void TFrmPictrail::ChkKeepTreeClick()
{
    SaveIntSetting(QStringLiteral("keep_tree"), ChkKeepTree->isChecked() ? 1 : 0);
    SyncSettings();
}

void TFrmPictrail::BtnSaveDirClick()
{
    QString Path = ChkPath_2->text();
    if (SelectFolder(Path)) {
        SaveStringSetting(QStringLiteral("savepath"), Path);
        ChkPath_2->setText(Path);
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
    const ConversionSettings current{SaveFormat,
                                     EditQuality->value(),
                                     ChkSize->currentIndex(),
                                     EditSize->value(),
                                     SavePath,
                                     AutoMode,
                                     ChkKeepTree->isChecked(),
                                     ChkFastEngine->isChecked() ? EngineFast : EngineTools};
    Settings.update([&current](ConversionSettings &shared) { shared = current; });
}
