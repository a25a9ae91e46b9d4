#pragma once

#include "convert/output/ConversionSettings.h"

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class BatchEngine;
class QCheckBox;
struct BatchResult;
struct SavedOptions;
class ListActions;
class NamePanel;
class VariantPanel;
class ListFileView;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QSvgWidget;
class TActivityIndicator;
class TDragFile;
class TPreviewPane;
class TSpinEdit;
class TStyledButton;
class TStyledToolBar;
class TThemeHelper;
class UpdateCheck;

// Format with its first "%s" replaced by Value, as the captions "%s 로 변환하기" and
// "%s 로 변환완료" are filled in after translation.
QString FormatCaption(const QString &Format, const QString &Value);

// The program's one window: a header with two tabs and the logo, the Home card (file list, size
// controls, Start button) and the Config card (output folder, format, quality, version line).
// Controls are public and named as their object names, so the batch run, the drop target and
// the tests reach them directly. FormCreate must be called once after construction.
class TFrmPictrail : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmPictrail(QWidget *parent = nullptr);
    ~TFrmPictrail() override;

    // --- header ---
    QWidget *PnlHead = nullptr;
    TStyledToolBar *BtnHead = nullptr;
    TStyledButton *BtnHome = nullptr;
    TStyledButton *BtnConfig = nullptr;
    TStyledButton *BtnDonate = nullptr;
    // Shows or hides the preview pane beside the cards.
    TStyledButton *BtnPreview = nullptr;
    QWidget *PnlLogo = nullptr;
    QSvgWidget *ImgLogo = nullptr;

    // --- cards ---
    // The cards and the preview pane share the room below the header. The cards scroll where
    // the window is smaller than they are (a small screen at a large scale).
    QSplitter *SplMain = nullptr;
    QScrollArea *ScrCards = nullptr;
    QStackedWidget *PnlMain = nullptr;
    TPreviewPane *PnlPreview = nullptr;

    // Home card
    QWidget *PnlHome = nullptr;
    ListFileView *ListFile = nullptr;
    QWidget *PnlMenu = nullptr;
    // The size mode (ResizeModes, in their order) and its number: a width, height, long edge or
    // percent, or for a box the box's width, with "×" and its height after it.
    QComboBox *ChkSize = nullptr;
    TSpinEdit *EditSize = nullptr;
    QLabel *LblSizeBy = nullptr;
    TSpinEdit *EditSizeH = nullptr;
    // Under the size: "no_enlarge" and "skip_larger".
    QCheckBox *ChkNoEnlarge = nullptr;
    QCheckBox *ChkSkipLarger = nullptr;
    QWidget *PnlStart = nullptr;
    TStyledButton *BtnStart = nullptr;
    TActivityIndicator *Indicator = nullptr;
    QMenu *PopSave = nullptr;
    QAction *ChkJPG = nullptr;
    QAction *ChkPNG = nullptr;
    QAction *ChkGIF = nullptr;
    QAction *ChkWEBP = nullptr;
    QAction *ChkTIFF = nullptr;
    QAction *ChkAVIF = nullptr;
    QAction *ChkJXL = nullptr;

    // Config card
    QWidget *PnlSetting = nullptr;
    QGroupBox *GrpOutput = nullptr;
    QRadioButton *ChkPath_1 = nullptr;
    QRadioButton *ChkPath_2 = nullptr;
    QPushButton *BtnSaveDir = nullptr;
    // Files found in a given folder keep their subfolders below the chosen folder; usable only
    // while the chosen folder is the output.
    QCheckBox *ChkKeepTree = nullptr;
    QGroupBox *GrpOption = nullptr;
    QLabel *Label1 = nullptr;
    QRadioButton *BtnJPG = nullptr;
    QRadioButton *BtnPNG = nullptr;
    QRadioButton *BtnGIF = nullptr;
    QRadioButton *BtnWEBP = nullptr;
    QRadioButton *BtnTIFF = nullptr;
    QRadioButton *BtnAVIF = nullptr;
    QRadioButton *BtnJXL = nullptr;
    QLabel *LblQuality = nullptr;
    TSpinEdit *EditQuality = nullptr;
    QLabel *LblJobs = nullptr;
    TSpinEdit *EditJobs = nullptr;      // files converted at once
    QCheckBox *ChkFastEngine = nullptr; // the "engine" setting: checked is "fast"
    QLabel *LblMetadata = nullptr;
    QComboBox *CmbMetadata = nullptr; // the "metadata" setting: keep, no-location, strip
    QCheckBox *ChkKeepDates = nullptr;
    QCheckBox *ChkStrict = nullptr; // any tool warning fails a file
    // "At most [N] KB": the "max_kb" setting, for the targets a lower quality makes smaller.
    // Unchecked is off; the number stays in its field for the next time.
    QCheckBox *ChkMaxSize = nullptr;
    TSpinEdit *SpnMaxKb = nullptr;
    QLabel *LblMaxKb = nullptr;
    // The number the field shows while no limit is stored: a common upload limit.
    static constexpr int DefaultMaxKb = 500;
    // The picture's shape beyond its size, at the foot of the options (app/ShapePanel.cpp).
    QLabel *LblRotate = nullptr;
    QComboBox *CmbRotate = nullptr; // 0, 90, 180, 270 degrees clockwise
    QLabel *LblMirror = nullptr;
    QComboBox *CmbMirror = nullptr; // in MirrorMode's order
    QLabel *LblDpi = nullptr;
    QSpinBox *SpnDpi = nullptr; // 0 shows "keep": the source's
    // Right of the size limit: shows the colour transparency is flattened onto and opens the
    // colour dialog.
    QLabel *LblBackground = nullptr;
    QPushButton *BtnBackground = nullptr;
    QLabel *LblRawSource = nullptr;
    QComboBox *CmbRawSource = nullptr; // "develop", "preview"
    QWidget *PnlInfo = nullptr;
    QLineEdit *EditInfo = nullptr;

    QProgressBar *ProgressBar = nullptr;
    // After a run: how many files converted and failed, in place of the progress bar.
    QLabel *LblSummary = nullptr;

    // --- state of the next run ---
    QString SavePath;   // output folder of the current run ('/'-terminated), empty: beside source
    QString SaveFormat; // target format name
    bool AutoMode = false;
    // What the batch worker reads; every option handler refreshes it (see SyncSettings).
    SharedConversionSettings Settings;

    // --- window ---
    // Attaches the accent strip, translates, shows the version, loads the options, then takes
    // the "/auto FORMAT PATH..." command line (Arguments as QCoreApplication::arguments(): the
    // program path first) or installs the drop target and starts the update check; then
    // "--add PATH..." lists the paths as a drop would.
    void FormCreate(const QStringList &Arguments);
    // Whether the window may close: only while no run is active.
    bool FormCloseQuery() const;
    // The window closes: releases every row of the list.
    void FormClose();
    // Shared by BtnHome, BtnConfig, BtnDonate and ImgLogo; acts by the sender's object name.
    void BtnHomeClick(QObject *Sender);
    // The read-only version line gives the keyboard focus away again.
    void EditInfoClick();
    // The update check's callback: closes the window when the user accepted an update.
    void UpdateCheckDone(bool Opened, const QString &Reply);
    // Offers every path to the list, unless a run is active.
    void AddFile(const QStringList &Files);
    // The Start button: runs the batch conversion, or stops the run in progress
    // (app/RunPanel.cpp).
    void BtnStartClick();
    // A run is in progress (also while it is stopping).
    bool IsRunning() const;
    // Asks the run in progress to stop; the rows not converted become ready again.
    void StopRun();
    // The engine's reports.
    void JobStarted(int Index);
    void JobFinished(int Index, const BatchResult &Result);
    void FinishRun(bool Stopped);
    BatchEngine *engine() const { return FEngine; }
    // Converts again only the rows that failed, as Start would convert every row.
    void RetryFailed();
    // Converts every row, the rows a run converted before too (Start converts only the rows
    // not yet converted); their new outputs get " (1)" names beside the old ones.
    void ConvertAllAgain();
    // The name template field, the presets and "Convert all again" (app/NamePanel.cpp).
    NamePanel *namePanel() const { return FNamePanel; }
    // The outputs each file gets, on the Config card (app/VariantPanel.cpp).
    VariantPanel *variantPanel() const { return FVariantPanel; }
    // Adding files and folders, the filter row, the list's summary (app/ListActions.cpp).
    ListActions *listActions() const { return FListActions; }

    // --- options ---
    void LoadSettings();
    void SaveIntSetting(const QString &Name, int Value);
    void SaveStringSetting(const QString &Name, const QString &Value);
    void UpdateFormatControls(bool Save);
    // The format the Start button names: the format chosen, or the formats the outputs per file
    // make ("WEBP, JPG").
    QString CaptionFormat() const;
    // The Start button's caption again, between runs, after the outputs per file changed.
    void UpdateStartCaption();
    // The folder picker: true and Path := the chosen folder when the user confirms.
    bool SelectFolder(QString &Path);
    void EditQualityChange();
    void EditJobsChange();
    void ChkFastEngineClick();
    void EditSizeChange();
    void ChkSizeChange();
    void ChkJPGClick(QObject *Sender);
    void ChkPath_1Click(QObject *Sender);
    void ChkKeepTreeClick();
    void MetadataOptionsChange();
    // The size limit's check box or number changed: stores "max_kb" (0 while unchecked).
    void MaxSizeChange();
    // The size limit can be set only for a target that takes one.
    void UpdateMaxSizeControls();
    void BtnSaveDirClick();
    // The shape options (app/ShapePanel.cpp). A shape control changed: every one of them is
    // stored, then handed on.
    void ShapeOptionsChange();
    // The background button: the colour dialog, then the chosen colour shown and stored.
    void BtnBackgroundClick();
    // Shows Colour ("#rrggbb") on the background button; stores it when Save.
    void SetBackground(const QString &Colour, bool Save);
    QString background() const { return FBackground; }
    // The fields the size mode reads, with its limits, after the combo box; the Start button
    // then takes what room is left.
    void ShowSizeFields(int Mode);
    // Widens the Start button to the left (its right edge stays) so that every caption it can
    // show in the current language fits: the format captions, Stop, the finished captions.
    void FitStartButton();
    // Shows or hides the preview pane, widening the window for it where the screen has room.
    void BtnPreviewClick();
    // Keeps the whole window on its screen: no larger than the screen's free area, its title bar
    // on the screen. Frame is the window manager's border (estimated before the first show).
    void FitToScreen(bool Move);
    // The client size the window opens at, and the least it may be made where the screen allows.
    static constexpr QSize DefaultSize{429, 483};
    // Copies SaveFormat, SavePath, AutoMode and the option controls into Settings.
    void SyncSettings();

    // The web addresses behind the logo and the donation button.
    static QString HomePageLink();
    static QString DonationLink();

    UpdateCheck *updateCheck() const { return FUpdateCheck; }
    TDragFile *dragFile() const { return FDragFile.get(); }
    TThemeHelper *themeHelper() const { return FThemeHelper; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateHeader(QWidget *parent);
    void CreateHomeCard();
    void CreateSettingCard();
    void ConnectOptionHandlers();
    void PreviewSourceChanged();
    void FitOptionLabels();
    void FitFormatButtons();
    void FitMaxSizeRow();
    void CreateShapeGroup();
    void CreateSizeChecks();
    void ConnectShapeHandlers();
    void LoadShapeSettings(const SavedOptions &Saved);
    void FitShapeControls();
    // Grows the window for a card CardHeight high where the screen has room; 0 gives back the
    // height it had before.
    void FitWindowToCard(int CardHeight);
    // What the shape controls and the size row ask, into Settings.
    void SyncShapeSettings(ConversionSettings &Settings) const;

    BatchEngine *FEngine = nullptr;
    ListActions *FListActions = nullptr;
    NamePanel *FNamePanel = nullptr;
    VariantPanel *FVariantPanel = nullptr;
    bool FConvertAll = false; // set while ConvertAllAgain starts its run
    // In /auto mode, the options the run starts from: the defaults with the format given, or
    // the preset named; the Config card's stored options are not the run's.
    std::optional<ConversionSettings> FAutoBase;
    int FAutoJobs = 0;
    // The model rows of the run in progress or the last one, in the engine's order: the engine
    // numbers its files from 0, the list's rows stay where they are.
    QList<int> FRunRows;
    QList<int> FRetryRows;                     // set while RetryFailed starts its run
    int FDone = 0, FFailed = 0, FFinished = 0; // counts of the run in progress or the last one
    qint64 FInputBytes = 0, FOutputBytes = 0;  // sizes of the files it converted
    QElapsedTimer FRunClock;                   // since the run started, for the time left
    int FWidthWithoutPreview = 0;              // the window's width before the pane opened
    // The window's height before it grew for the Config card, and the height it grew to.
    int FHeightBeforeCard = 0;
    int FHeightForCard = 0;
    bool FAutoFinished = false;     // an /auto run has ended; Start now closes the window
    bool FCloseWhenStopped = false; // the user closed the window during a run and chose to stop
    TThemeHelper *FThemeHelper = nullptr;
    UpdateCheck *FUpdateCheck = nullptr;
    std::unique_ptr<TDragFile> FDragFile;
    QString FBackground = QStringLiteral("#ffffff");
};
