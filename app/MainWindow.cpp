#include "app/MainWindow.h"

#include "app/ListActions.h"
#include "app/NamePanel.h"
#include "app/RunPanel.h"
#include "app/VariantPanel.h"
#include "config/Presets.h"

#include "app/PreviewPane.h"
#include "app/ScreenFit.h"

#include "app/SpinEdit.h"
#include "config/SavedOptions.h"
#include "convert/engine/BatchEngine.h"
#include "convert/formats/TargetFormat.h"
#include "list/DragFile.h"
#include "list/FileListModel.h"
#include "list/List.h"
#include "list/ListFileView.h"
#include "theme/ActivityIndicator.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/WindowPalette.h"
#include "translate/Translate.h"
#include "translate/TranslateComponent.h"
#include "update/Update.h"
#include "update/UpdateRequest.h"

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A plain panel: no frame, the window's white shows through.
QWidget *makePanel(QWidget *parent, const char *name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    return panel;
}

} // namespace

TFrmPictrail::TFrmPictrail(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmPictrail"));
    setWindowTitle(QStringLiteral("Pictrail"));
    // The specified size is where the window opens; it may grow (and be maximised) for a longer
    // list and the preview, and shrinks below it only on a screen too small for it.
    resize(DefaultSize);

    // The whole palette, not only the background: under a dark desktop theme the labels would
    // otherwise take its light text onto this window's white.
    ApplyLightPalette(this);
    // The positions and sizes below are made for a small 8-point dialog font.
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    CreateControls();
    ConnectOptionHandlers();
    FitToScreen(true);

    FEngine = new BatchEngine(Settings, this);
    connect(FEngine, &BatchEngine::jobStarted, this, &TFrmPictrail::JobStarted);
    connect(FEngine, &BatchEngine::jobFinished, this, &TFrmPictrail::JobFinished);
    connect(FEngine, &BatchEngine::finished, this, &TFrmPictrail::FinishRun);
    FListActions = new ListActions(this);
    FNamePanel = new NamePanel(this);
    // Under the options, which the shape's rows made taller.
    FNamePanel->GrpName->move(FNamePanel->GrpName->x(), GrpOption->geometry().bottom() + 1 + 5);
    FVariantPanel = new VariantPanel(this);
    // The arrow of the Start button's menu stands beside the button, over the size row only: the
    // check boxes under that row keep their room.
    if (QLayout *menuRow = PnlMenu->layout())
        menuRow->setAlignment(FNamePanel->PnlStartMenu, Qt::AlignTop);
    // Escape stops a run, wherever the focus is in the window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TFrmPictrail::StopRun);
}

TFrmPictrail::~TFrmPictrail()
{
    if (MainForm() == this)
        SetMainForm(nullptr);
}

void TFrmPictrail::CreateControls()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PnlHead = makePanel(this, "PnlHead");
    PnlHead->setFixedHeight(50);
    CreateHeader(PnlHead);
    column->addWidget(PnlHead);

    SplMain = new QSplitter(Qt::Horizontal, this);
    SplMain->setObjectName(QStringLiteral("SplMain"));
    SplMain->setChildrenCollapsible(false);
    SplMain->setHandleWidth(4);
    column->addWidget(SplMain, 1);

    ScrCards = new QScrollArea(SplMain);
    ScrCards->setObjectName(QStringLiteral("ScrCards"));
    ScrCards->setFrameShape(QFrame::NoFrame);
    ScrCards->setWidgetResizable(true);
    auto *cards = makePanel(ScrCards, "PnlCards");
    PnlMain = new QStackedWidget(cards);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMain->setFrameShape(QFrame::NoFrame);
    auto *mainMargin = new QVBoxLayout(cards);
    mainMargin->setContentsMargins(3, 3, 3, 3);
    mainMargin->addWidget(PnlMain);
    ScrCards->setWidget(cards);
    SplMain->addWidget(ScrCards);

    PnlPreview = new TPreviewPane(SplMain);
    PnlPreview->hide();
    SplMain->addWidget(PnlPreview);
    SplMain->setStretchFactor(0, 0);
    SplMain->setStretchFactor(1, 1);

    CreateHomeCard();
    CreateSettingCard();
    // The cards ask for room one at a time: on a short screen the Home card's list gives up
    // height and its Start button stays in sight, while the Config card, laid out by hand,
    // scrolls.
    const auto askForCurrentCard = [this](int current) {
        for (int i = 0; i < PnlMain->count(); ++i)
            PnlMain->widget(i)->setSizePolicy(
                i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // The Config card is laid out by hand: it needs its lowest group and the version line
        // under it, and scrolls when there is less.
        int lowest = GrpOption->geometry().bottom();
        for (const QGroupBox *group :
             PnlSetting->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
            lowest = std::max(lowest, group->geometry().bottom());
        const QSize config(GrpOption->geometry().right() + 1 + 2,
                           lowest + 1 + 6 + PnlInfo->height());
        PnlMain->setMinimumSize(config.width(),
                                PnlMain->widget(current) == PnlSetting ? config.height() : 0);
        // The Config card is taller than the window opens: the cards take their new size at
        // once, not after the next turn of the event loop, so the card shown is never laid out
        // at the other one's height.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        FitWindowToCard(PnlMain->widget(current) == PnlSetting ? config.height() : 0);
    };
    connect(PnlMain, &QStackedWidget::currentChanged, this, askForCurrentCard);
    askForCurrentCard(PnlMain->currentIndex());

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(17);
    // "3 of 12 · 0:42 left", set as the run goes (see ProgressText).
    ProgressBar->setTextVisible(true);
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->hide();
    column->addWidget(ProgressBar);

    LblSummary = new QLabel(this);
    LblSummary->setObjectName(QStringLiteral("LblSummary"));
    LblSummary->setFixedHeight(17);
    LblSummary->setContentsMargins(11, 0, 11, 0);
    LblSummary->hide();
    column->addWidget(LblSummary);
}

void TFrmPictrail::CreateHeader(QWidget *parent)
{
    auto *row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    BtnHead = new TStyledToolBar(parent);
    BtnHead->setObjectName(QStringLiteral("BtnHead"));
    BtnHead->setButtonSize(70, 30);
    BtnHead->setIndent(10);
    BtnHead->setShowCaptions(true);
    BtnHead->setButtonStyle(QStringLiteral("Vantorel"), QStringLiteral("Primary"),
                            QStringLiteral("Header"));
    BtnHead->setStyleRadius(4);
    BtnHead->setStyleDrawType(TStyledButtonDrawType::btRoundRect);
    BtnHome = BtnHead->addButton(QStringLiteral("처음화면"), QStringLiteral("BtnHome"));
    BtnConfig = BtnHead->addButton(QStringLiteral("환경설정"), QStringLiteral("BtnConfig"));
    BtnDonate = BtnHead->addButton(QStringLiteral("후원하기"), QStringLiteral("BtnDonate"));
    BtnDonate->hide();
    BtnPreview = BtnHead->addToggle(QStringLiteral("미리보기"), QStringLiteral("BtnPreview"));
    BtnPreview->setToolTip(
        QStringLiteral("선택한 파일을 현재 설정으로 변환하기 전과 후를 나란히 봅니다"));
    connect(BtnPreview, &QAbstractButton::toggled, this, [this] { BtnPreviewClick(); });
    BtnHome->setChecked(true);
    for (TStyledButton *button : {BtnHome, BtnConfig, BtnDonate})
        connect(button, &QAbstractButton::clicked, this, [this, button] { BtnHomeClick(button); });

    auto *toolbarMargin = new QVBoxLayout;
    toolbarMargin->setContentsMargins(10, 10, 10, 10);
    toolbarMargin->addWidget(BtnHead);
    row->addLayout(toolbarMargin, 1);

    PnlLogo = makePanel(parent, "PnlLogo");
    PnlLogo->setFixedSize(120, 50);
    row->addWidget(PnlLogo);

    ImgLogo = new QSvgWidget(QStringLiteral(":/logo.svg"), PnlLogo);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setGeometry(3, 0, 112, 50);
    ImgLogo->setCursor(Qt::PointingHandCursor);
    ImgLogo->installEventFilter(this);
}

void TFrmPictrail::CreateHomeCard()
{
    PnlHome = makePanel(PnlMain, "PnlHome");
    auto *column = new QVBoxLayout(PnlHome);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    ListFile = new ListFileView(PnlHome);
    ListFile->setRunActive([this] { return IsRunning(); });
    column->addWidget(ListFile, 1);

    PnlMenu = makePanel(PnlHome, "PnlMenu");
    // The size row with the Start button, and under them the check boxes about size
    // (CreateSizeChecks): the list gives up their height.
    PnlMenu->setFixedHeight(48 + 19);
    column->addWidget(PnlMenu);
    // An inner border of one pixel: the positions below count from inside it.
    constexpr int border = 1;

    ChkSize = new QComboBox(PnlMenu);
    ChkSize->setObjectName(QStringLiteral("ChkSize"));
    // In the order of ResizeModes.
    ChkSize->addItems({QStringLiteral("원본크기"), QStringLiteral("가로크기"),
                       QStringLiteral("세로크기"), QStringLiteral("상자에 맞춤"),
                       QStringLiteral("긴 변"), QStringLiteral("비율"), QStringLiteral("채우기")});
    ChkSize->setCurrentIndex(0);
    ChkSize->setGeometry(border + 5, border + 13, 84, 23);

    EditSize = new TSpinEdit(PnlMenu);
    EditSize->setObjectName(QStringLiteral("EditSize"));
    // A width or height of 0 or less makes no picture.
    EditSize->setRange(SavedLimit::MinSide, SavedLimit::MaxSide);
    EditSize->setValue(540);
    EditSize->setGeometry(border + 95, border + 13, 65, 24);
    EditSize->hide();
    LblSizeBy = new QLabel(QStringLiteral("×"), PnlMenu);
    LblSizeBy->setObjectName(QStringLiteral("LblSizeBy"));
    LblSizeBy->setAlignment(Qt::AlignCenter);
    LblSizeBy->setGeometry(border + 160, border + 13, 12, 24);
    LblSizeBy->hide();
    EditSizeH = new TSpinEdit(PnlMenu);
    EditSizeH->setObjectName(QStringLiteral("EditSizeH"));
    EditSizeH->setRange(SavedLimit::MinSide, SavedLimit::MaxSide);
    EditSizeH->setValue(SavedLimit::DefaultBoxSide);
    EditSizeH->setGeometry(border + 172, border + 13, 56, 24);
    EditSizeH->hide();
    CreateSizeChecks();

    auto *menuRow = new QHBoxLayout(PnlMenu);
    menuRow->setContentsMargins(border, border, border, border);
    menuRow->addStretch(1);
    PnlStart = makePanel(PnlMenu, "PnlStart");
    PnlStart->setFixedSize(120, 46);
    menuRow->addWidget(PnlStart, 0, Qt::AlignTop);

    BtnStart = new TStyledButton(PnlStart);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    BtnStart->setButtonStyle(QStringLiteral("Vantorel"), QStringLiteral("Primary"),
                             QStringLiteral("Outline"));
    BtnStart->setStyleDrawType(TStyledButtonDrawType::btRoundRect);
    BtnStart->setGeometry(0, 8, 120, 35);
    connect(BtnStart, &QAbstractButton::clicked, this, [this] { BtnStartClick(); });

    // The format menu opens as the Start button's context menu. Setting the button's context
    // menu policy to Qt::NoContextMenu takes the menu away from it.
    PopSave = new QMenu(this);
    PopSave->setObjectName(QStringLiteral("PopSave"));
    QAction **items[] = {&ChkJPG, &ChkPNG, &ChkGIF, &ChkWEBP, &ChkTIFF, &ChkAVIF, &ChkJXL};
    const QStringList &formats = TargetFormats();
    Q_ASSERT(formats.size() == qsizetype(std::size(items)));
    for (qsizetype i = 0; i < formats.size(); ++i) {
        QAction *item = PopSave->addAction(formats.at(i));
        item->setObjectName(QStringLiteral("Chk") + formats.at(i));
        connect(item, &QAction::triggered, this, [this, item] { ChkJPGClick(item); });
        *items[i] = item;
    }
    BtnStart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnStart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopSave->popup(BtnStart->mapToGlobal(pos)); });

    Indicator = new TActivityIndicator(PnlStart);
    Indicator->setObjectName(QStringLiteral("Indicator"));
    // Left of the middle, so the caption that stops the run stays readable beside it.
    Indicator->setGeometry(8, 13, 24, 24);
    Indicator->raise();

    PnlMain->addWidget(PnlHome);
}

void TFrmPictrail::CreateSettingCard()
{
    PnlSetting = makePanel(PnlMain, "PnlSetting");

    GrpOutput = new QGroupBox(QStringLiteral("저장경로"), PnlSetting);
    GrpOutput->setObjectName(QStringLiteral("GrpOutput"));
    GrpOutput->setGeometry(8, 6, 413, 105);

    ChkPath_1 = new QRadioButton(QStringLiteral("원본 파일 폴더"), GrpOutput);
    ChkPath_1->setObjectName(QStringLiteral("ChkPath_1"));
    ChkPath_1->setGeometry(17, 24, 118, 17);
    ChkPath_2 = new QRadioButton(GrpOutput);
    ChkPath_2->setObjectName(QStringLiteral("ChkPath_2"));
    ChkPath_2->setGeometry(17, 48, 336, 17);
    BtnSaveDir = new QPushButton(QStringLiteral("…"), GrpOutput);
    BtnSaveDir->setObjectName(QStringLiteral("BtnSaveDir"));
    BtnSaveDir->setGeometry(376, 46, 20, 21);
    // Under the chosen folder, indented to its caption: it belongs to that choice.
    ChkKeepTree = new QCheckBox(QStringLiteral("폴더 구조 유지"), GrpOutput);
    ChkKeepTree->setObjectName(QStringLiteral("ChkKeepTree"));
    ChkKeepTree->setGeometry(35, 72, 336, 17);
    ChkKeepTree->setEnabled(false);

    GrpOption = new QGroupBox(QStringLiteral("변환옵션"), PnlSetting);
    GrpOption->setObjectName(QStringLiteral("GrpOption"));
    GrpOption->setGeometry(8, 117, 413, 196);

    Label1 = new QLabel(QStringLiteral("저장형식 :"), GrpOption);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 37, 56, 13);

    QRadioButton **buttons[] = {&BtnJPG, &BtnPNG, &BtnGIF, &BtnWEBP, &BtnTIFF, &BtnAVIF, &BtnJXL};
    const QStringList &formats = TargetFormats();
    Q_ASSERT(formats.size() == qsizetype(std::size(buttons)));
    // Seven formats share the row; each is as wide as its caption needs in this font.
    const int lefts[] = {80, 124, 170, 213, 270, 318, 366};
    const int widths[] = {42, 44, 41, 55, 46, 46, 41};
    for (qsizetype i = 0; i < formats.size(); ++i) {
        auto *button = new QRadioButton(formats.at(i), GrpOption);
        button->setObjectName(QStringLiteral("Btn") + formats.at(i));
        button->setGeometry(lefts[i], 36, widths[i], 17);
        *buttons[i] = button;
    }

    LblQuality = new QLabel(QStringLiteral("품질조정 :"), GrpOption);
    LblQuality->setObjectName(QStringLiteral("LblQuality"));
    LblQuality->setGeometry(16, 71, 56, 13);

    EditQuality = new TSpinEdit(GrpOption);
    EditQuality->setObjectName(QStringLiteral("EditQuality"));
    EditQuality->setRange(SavedLimit::MinQuality, SavedLimit::MaxQuality);
    EditQuality->setValue(SavedLimit::DefaultQuality);
    EditQuality->setToolTip(QStringLiteral("손실 압축시 적용"));
    EditQuality->setGeometry(80, 68, 54, 24);

    LblJobs = new QLabel(QStringLiteral("동시 변환 :"), GrpOption);
    LblJobs->setObjectName(QStringLiteral("LblJobs"));
    LblJobs->setGeometry(16, 105, 56, 13);

    EditJobs = new TSpinEdit(GrpOption);
    EditJobs->setObjectName(QStringLiteral("EditJobs"));
    EditJobs->setRange(1, SavedLimit::MaxJobs);
    EditJobs->setValue(1);
    EditJobs->setGeometry(80, 102, 54, 24);

    ChkFastEngine = new QCheckBox(QStringLiteral("빠른 엔진 (libvips)"), GrpOption);
    ChkFastEngine->setObjectName(QStringLiteral("ChkFastEngine"));
    ChkFastEngine->setGeometry(16, 134, 200, 17);
    ChkFastEngine->setToolTip(
        QStringLiteral("libvips로 빠르게 변환합니다. 읽지 못하는 파일은 기존 도구가 변환합니다"));

    // What outputs keep of the source, in the free space right of quality and jobs.
    LblMetadata = new QLabel(QStringLiteral("메타데이터 :"), GrpOption);
    LblMetadata->setObjectName(QStringLiteral("LblMetadata"));
    LblMetadata->setGeometry(150, 71, 80, 13);
    CmbMetadata = new QComboBox(GrpOption);
    CmbMetadata->setObjectName(QStringLiteral("CmbMetadata"));
    // In the order of the policies' values: keep, no-location, strip.
    CmbMetadata->addItems(
        {QStringLiteral("모두 유지"), QStringLiteral("위치 정보 제외"), QStringLiteral("제거")});
    CmbMetadata->setGeometry(234, 68, 165, 24);
    for (QWidget *control : std::initializer_list<QWidget *>{LblMetadata, CmbMetadata})
        control->setToolTip(QStringLiteral(
            "변환된 파일에 남길 EXIF, XMP, IPTC와 주석. 색상 프로필은 항상 남습니다"));
    ChkKeepDates = new QCheckBox(QStringLiteral("파일 날짜 유지"), GrpOption);
    ChkKeepDates->setObjectName(QStringLiteral("ChkKeepDates"));
    ChkKeepDates->setGeometry(150, 105, 249, 17);
    ChkKeepDates->setToolTip(QStringLiteral("변환된 파일이 원본 파일의 수정 시각을 가집니다"));
    ChkStrict = new QCheckBox(QStringLiteral("경고도 실패로 처리"), GrpOption);
    ChkStrict->setObjectName(QStringLiteral("ChkStrict"));
    ChkStrict->setGeometry(222, 134, 177, 17);
    ChkStrict->setToolTip(QStringLiteral("도구가 경고를 하나라도 내면 그 파일은 실패합니다"));
    // A row of its own below the others, its field in the column of quality and jobs (see
    // FitMaxSizeRow): the group grows into the card's free space, nothing above it moves.
    ChkMaxSize = new QCheckBox(QStringLiteral("최대"), GrpOption);
    ChkMaxSize->setObjectName(QStringLiteral("ChkMaxSize"));
    ChkMaxSize->setGeometry(16, 168, 60, 17);
    SpnMaxKb = new TSpinEdit(GrpOption);
    SpnMaxKb->setObjectName(QStringLiteral("SpnMaxKb"));
    SpnMaxKb->setRange(1, SavedLimit::MaxKb);
    SpnMaxKb->setValue(DefaultMaxKb);
    SpnMaxKb->setGeometry(80, 164, 70, 24);
    SpnMaxKb->setEnabled(false);
    LblMaxKb = new QLabel(QStringLiteral("KB"), GrpOption);
    LblMaxKb->setObjectName(QStringLiteral("LblMaxKb"));
    LblMaxKb->setGeometry(154, 170, 40, 13);
    LblMaxKb->setEnabled(false);
    // Says which targets take a limit, also while the controls are disabled for another one.
    for (QWidget *control : std::initializer_list<QWidget *>{ChkMaxSize, SpnMaxKb})
        control->setToolTip(QStringLiteral("JPG, WEBP, AVIF"));
    CreateShapeGroup();

    auto *column = new QVBoxLayout(PnlSetting);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    PnlInfo = makePanel(PnlSetting, "PnlInfo");
    PnlInfo->setFixedHeight(41);
    column->addWidget(PnlInfo);

    EditInfo = new QLineEdit(QStringLiteral("Loadiing..."), PnlInfo);
    EditInfo->setObjectName(QStringLiteral("EditInfo"));
    EditInfo->setGeometry(15, 6, 170, 21);
    EditInfo->setReadOnly(true);
    EditInfo->setFrame(false);
    EditInfo->setFocusPolicy(Qt::ClickFocus);
    EditInfo->installEventFilter(this);

    PnlMain->addWidget(PnlSetting);
}

void TFrmPictrail::FormCreate(const QStringList &Arguments)
{
    FThemeHelper = new TThemeHelper(this);
    TranslateComponent(this);
    // The component translation leaves tool tips as they are; this window's are texts of the
    // table like its captions.
    for (QWidget *control : findChildren<QWidget *>())
        if (!control->toolTip().isEmpty())
            control->setToolTip(Translate(control->toolTip()));
    // Translated tab captions may be longer than the tabs' 70 pixels: the tabs widen toward the
    // logo, which leaves room for them.
    BtnHead->fitButtonsToCaptions();
    // The translated folder option may be longer than its place; the row has room up to the
    // width of the path option below it.
    ChkPath_1->resize(qBound(118, ChkPath_1->sizeHint().width(), 336), ChkPath_1->height());
    ChkKeepTree->resize(qBound(ChkKeepTree->width(), ChkKeepTree->sizeHint().width(),
                               GrpOutput->width() - ChkKeepTree->x() - 8),
                        ChkKeepTree->height());
    FitOptionLabels();
    FitFormatButtons();
    FitMaxSizeRow();
    FitShapeControls();
    FVariantPanel->fitTexts();
    // The translated check box may be longer than its place; the group box is wide enough.
    ChkFastEngine->resize(qBound(200, ChkFastEngine->sizeHint().width(), GrpOption->width() - 32),
                          ChkFastEngine->height());
    QGuiApplication::setApplicationDisplayName(windowTitle());
    SetMainForm(this);
    EditInfo->setText(Translate(QStringLiteral("버전")) + QStringLiteral(": ") +
                      GetVersionText(QStringLiteral("%d.%d.%d")));
    PnlMain->setCurrentIndex(0);
    Indicator->hide();
    LoadSettings();
    AutoMode = false;

    // "/auto FORMAT PATH...": at least three arguments after the program, the first exactly
    // "/auto". The format is taken as typed and is not stored. A preset's name stands where a
    // format would; no preset may be called as a format is.
    if (Arguments.size() > 3 && Arguments.at(1) == QLatin1String("/auto")) {
        // The run starts from the defaults (or the preset), not from what the window was last
        // left with: a file-manager action always does the same.
        Preset preset;
        const bool byPreset =
            !IsTargetFormat(Arguments.at(2)) && ReadPreset(Arguments.at(2), &preset);
        FAutoBase = byPreset ? preset.Settings : ConversionSettings();
        FAutoJobs = byPreset ? preset.Jobs : 0;
        if (!byPreset)
            FAutoBase->SaveFormat = Arguments.at(2);
        SaveFormat = FAutoBase->SaveFormat;
        BtnStart->setText(FormatCaption(Translate(QStringLiteral("%s 로 변환하기")),
                                        byPreset ? FindPreset(Arguments.at(2)) : SaveFormat));
        FitStartButton();
        AutoMode = true;
        for (qsizetype i = Arguments.size() - 1; i >= 3; --i)
            AddPath(ListFile->fileModel(), Arguments.at(i));
        SyncSettings();
        return;
    }

    connect(ListFile->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { PreviewSourceChanged(); });
    // Rows removed or the list cleared may leave the current row where it was, or none.
    connect(ListFile->model(), &QAbstractItemModel::rowsRemoved, this,
            [this] { PreviewSourceChanged(); });
    connect(ListFile->model(), &QAbstractItemModel::modelReset, this,
            [this] { PreviewSourceChanged(); });
    FDragFile =
        std::make_unique<TDragFile>(this, [this](const QStringList &Files) { AddFile(Files); });
    FDragFile->setHoverProc([this](bool On) { ListFile->setDropHighlight(On && !IsRunning()); });
    FUpdateCheck = CheckUpdate(
        [this](bool Opened, const QString &Reply) { UpdateCheckDone(Opened, Reply); }, 0, this);
    // "--add PATH...", the desktop entry's command line: the paths are listed as if dropped on
    // the window, made absolute as a drop's paths are.
    if (Arguments.size() > 1 && Arguments.at(1) == QLatin1String("--add")) {
        QStringList files;
        for (const QString &path : Arguments.mid(2)) {
            if (!path.isEmpty())
                files << QFileInfo(path).absoluteFilePath();
        }
        AddFile(files);
    }
    SyncSettings();
}

// A translated label longer than its 56 pixels (the Japanese "Format") would be cut off: the
// labels then widen and the controls right of them move along, which the group box has room for.
void TFrmPictrail::FitOptionLabels()
{
    constexpr int labelLeft = 16, controlsLeft = 80, gap = 4;
    int needed = 56;
    for (QLabel *label : {Label1, LblQuality, LblJobs})
        needed = std::max(needed, label->sizeHint().width());
    const int shift = std::max(0, labelLeft + needed + gap - controlsLeft);
    for (QLabel *label : {Label1, LblQuality, LblJobs})
        label->resize(needed, label->height());
    const QList<QRadioButton *> row{BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF, BtnJXL};
    if (shift > 0) {
        for (QWidget *control : std::initializer_list<QWidget *>{EditQuality, EditJobs})
            control->move(control->x() + shift, control->y());
        for (QRadioButton *button : row)
            button->move(button->x() + shift, button->y());
    }
    // The formats share one row. Each widens to what its caption needs where the next one leaves
    // room; when that is not enough, they close up to those widths with the room left spread
    // evenly between them. A caption needs the indicator and its letters, less than the style's
    // size hint, which would not leave seven of them room in the group.
    const auto needs = [](QRadioButton *button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int indent =
            button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).x();
        return indent + button->fontMetrics().boundingRect(button->text()).width() + 1;
    };
    const int right = GrpOption->width() - 6;
    bool fits = true;
    for (int i = 0; i < row.size() && fits; ++i) {
        const int end = i + 1 < row.size() ? row[i + 1]->x() - 1 : right;
        fits = row[i]->x() + std::max(row[i]->width(), needs(row[i])) <= end;
    }
    if (fits) {
        for (QRadioButton *button : row)
            button->resize(std::max(button->width(), needs(button)), button->height());
        return;
    }
    int captions = 0;
    for (QRadioButton *button : row)
        captions += needs(button);
    const int left = BtnJPG->x();
    const int spacing = std::max(0, (right - left - captions) / int(row.size() - 1));
    int x = left;
    for (QRadioButton *button : row) {
        button->setGeometry(x, button->y(), needs(button), button->height());
        x += button->width() + spacing;
    }
}

// The size limit's number stands in the column of quality and jobs, unless the translated
// caption before it needs more room; then it follows the caption. Nothing else moves for it.
void TFrmPictrail::FitMaxSizeRow()
{
    constexpr int gap = 4;
    // The indicator and the letters' ink, as the format captions are measured.
    QStyleOptionButton option;
    option.initFrom(ChkMaxSize);
    option.text = ChkMaxSize->text();
    const int indent =
        ChkMaxSize->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, ChkMaxSize).x();
    const int needs =
        indent + ChkMaxSize->fontMetrics().boundingRect(ChkMaxSize->text()).width() + 1;
    const int left = std::max(EditQuality->x(), ChkMaxSize->x() + needs + gap);
    SpnMaxKb->move(left, SpnMaxKb->y());
    ChkMaxSize->resize(left - gap - ChkMaxSize->x(), ChkMaxSize->height());
    LblMaxKb->setGeometry(SpnMaxKb->geometry().right() + 1 + gap, LblMaxKb->y(),
                          std::max(LblMaxKb->width(), LblMaxKb->sizeHint().width()),
                          LblMaxKb->height());
}

void TFrmPictrail::FitFormatButtons()
{
    // A format's letters may reach a pixel or two past its button in this font ("W" does): the
    // button grows into the gap before the next one, never into it.
    const QList<QRadioButton *> formats{BtnJPG, BtnPNG, BtnGIF, BtnWEBP, BtnTIFF, BtnAVIF, BtnJXL};
    for (qsizetype i = 0; i < formats.size(); ++i) {
        QRadioButton *button = formats.at(i);
        const int limit = i + 1 < formats.size() ? formats.at(i + 1)->x() - button->x()
                                                 : GrpOption->width() - button->x() - 8;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room = button->style()
                             ->subElementRect(QStyle::SE_RadioButtonContents, &option, button)
                             .width();
        const int ink = button->fontMetrics().boundingRect(button->text()).width();
        const int wanted = button->width() + std::max(0, ink - room);
        button->resize(std::clamp(wanted, button->width(), std::max(button->width(), limit)),
                       button->height());
    }
}

void TFrmPictrail::FitStartButton()
{
    QStringList formats{SaveFormat, CaptionFormat()};
    for (const QAction *item : PopSave->actions())
        formats << item->text();
    // The caption as it stands too: /auto with a preset shows the preset's name.
    QStringList captions{BtnStart->text(), Translate(QStringLiteral("중지")),
                         Translate(QStringLiteral("중지됨")),
                         FormatCounts(Translate(QStringLiteral("%s개 실패")), {9999})};
    for (const QString &format : std::as_const(formats))
        captions << FormatCaption(Translate(QStringLiteral("%s 로 변환하기")), format)
                 << FormatCaption(Translate(QStringLiteral("%s 로 변환완료")), format);
    constexpr int standardWidth = 120;
    int needed = standardWidth;
    for (const QString &caption : std::as_const(captions))
        needed = std::max(needed, BtnStart->widthForCaption(caption));
    // The menu row spans the window less the card margins (3 + 8 on each side); the button may
    // take everything right of the size fields.
    const int rowWidth = width() - 2 * (3 + 8);
    // The box's second field counts while its mode is chosen, on whichever card is shown.
    const TSpinEdit *lastField = EditSizeH->isHidden() ? EditSize : EditSizeH;
    const int room = rowWidth - (lastField->geometry().right() + 1) - 8 - NamePanel::StartMenuWidth;
    const int buttonWidth = std::clamp(needed, standardWidth, std::max(standardWidth, room));
    PnlStart->setFixedSize(buttonWidth, PnlStart->height());
    BtnStart->setGeometry(0, BtnStart->y(), buttonWidth, BtnStart->height());
}

void TFrmPictrail::FitToScreen(bool Move)
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Before the window manager has framed the window its border is unknown: a title bar of two
    // lines of text and thin edges is a fair guess, put right once the window is shown.
    const int line = fontMetrics().height();
    const QMargins known = frameGeometry() != geometry()
                               ? QMargins(geometry().left() - frameGeometry().left(),
                                          geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom())
                               : QMargins(4, 2 * line + 8, 4, 4);
    // At a scale like 175 % the border's device pixels do not divide into whole ones here, and
    // the border measured here is rounded down: a pixel more on each side keeps the frame's
    // edge on the screen.
    QMargins frame = known;
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio))
        frame += QMargins(1, 1, 1, 1);
    // The header, the tabs' row and the progress line stay in sight; the cards scroll.
    const QSize floor(160, PnlHead->height() + 120);
    setMinimumSize(WindowMinimum(DefaultSize, frame, available, floor));
    if (isMaximized() || isFullScreen())
        return;
    QRect placed = FitWindowOnScreen(size(), frame, available);
    // Cut short, the cards scroll up and down: the window widens by the scroll bar, where the
    // screen has room, so they need not scroll sideways as well.
    // At a fractional scale the window's width rounds down by a pixel, which would cost the cards
    // a pixel and give them a sideways scroll bar as well: one pixel more.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrCards) +
                    (ratio != std::floor(ratio) ? 1 : 0);
    if (placed.height() < DefaultSize.height() && size().width() < DefaultSize.width() + bar)
        placed =
            FitWindowOnScreen(QSize(DefaultSize.width() + bar, size().height()), frame, available);
    if (placed.size() != size())
        resize(placed.size());
    // A window's position is its frame's, by the border as measured here.
    if (Move || !available.contains(geometry().marginsAdded(frame)))
        move(placed.topLeft() - QPoint(known.left(), known.top()));
}

void TFrmPictrail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Once framed, the border is known: the window moves only if it would leave the screen.
    QTimer::singleShot(0, this, [this] { FitToScreen(false); });
    QTimer::singleShot(250, this, [this] { FitToScreen(false); });
}

void TFrmPictrail::BtnPreviewClick()
{
    const bool show = BtnPreview->isChecked();
    if (show == PnlPreview->isVisible())
        return;
    const bool resizable = !isMaximized() && !isFullScreen();
    if (show) {
        FWidthWithoutPreview = width();
        PnlPreview->setSettings(Settings.snapshot());
        PreviewSourceChanged();
        PnlPreview->show();
        if (resizable) {
            // As wide again for the pane, where the screen has room; else the two share it.
            resize(width() + std::max(DefaultSize.width(), PnlPreview->minimumSizeHint().width()),
                   height());
            FitToScreen(false);
        }
        SplMain->setSizes(
            {ScrCards->widget()->minimumSizeHint().width(),
             std::max(1, SplMain->width() - ScrCards->widget()->minimumSizeHint().width())});
    } else {
        PnlPreview->hide();
        if (resizable && FWidthWithoutPreview > 0)
            resize(FWidthWithoutPreview, height());
    }
}

void TFrmPictrail::FitWindowToCard(int CardHeight)
{
    if (isMaximized() || isFullScreen())
        return;
    if (CardHeight == 0) {
        // Back from the Config card: the height it had, unless the user has resized it since.
        if (FHeightForCard > 0 && height() == FHeightForCard) {
            resize(width(), FHeightBeforeCard);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        FHeightForCard = FHeightBeforeCard = 0;
        return;
    }
    // The Config card is taller than the window opens: the window grows for it, where the
    // screen has room, as it widens for the preview; else the card scrolls. A window made
    // smaller than it opens is left as the user made it.
    // The card with its margins (3 above and below it) against the room the cards have; a scroll
    // bar across the bottom goes with the scrolling.
    const QScrollBar *across = ScrCards->horizontalScrollBar();
    const int missing = CardHeight + 2 * 3 - ScrCards->viewport()->height() -
                        (across->isVisible() ? across->height() : 0);
    if (missing <= 0 || height() < DefaultSize.height() || FHeightForCard > 0)
        return;
    FHeightBeforeCard = height();
    resize(width(), height() + missing);
    FitToScreen(false);
    FHeightForCard = height();
    // Laid out at the new height at once, as the card switch is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void TFrmPictrail::PreviewSourceChanged()
{
    // The view may sort or filter its rows: the row is the list model's, behind any proxy.
    QModelIndex index = ListFile->currentIndex();
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    const TFileInfo *info = index.isValid() ? ListFile->fileModel()->info(index.row()) : nullptr;
    PnlPreview->setSource(info ? std::optional<TFileInfo>(*info) : std::nullopt);
}

void TFrmPictrail::UpdateCheckDone(bool Opened, const QString &Reply)
{
    Q_UNUSED(Reply);
    // The user went for the offered download: the usual close, which a running batch refuses.
    if (Opened)
        close();
}

bool TFrmPictrail::FormCloseQuery() const
{
    return !IsRunning();
}

void TFrmPictrail::FormClose()
{
    ListFile->FormClose();
}

void TFrmPictrail::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        // A run ends only by the user's choice: ask, and close once the tools are gone.
        event->ignore();
        if (!FEngine->isStopping() && AskStopRun(this)) {
            FCloseWhenStopped = true;
            StopRun();
        }
        return;
    }
    FormClose();
    event->accept();
}

void TFrmPictrail::BtnHomeClick(QObject *Sender)
{
    if (!Sender)
        return;
    const QString name = Sender->objectName();
    auto is = [&name](const char *candidate) {
        return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    };
    if (is("BtnHome") || is("BtnConfig")) {
        if (auto *button = qobject_cast<QAbstractButton *>(Sender))
            button->setChecked(true);
        PnlMain->setCurrentIndex(is("BtnHome") ? 0 : 1);
    } else if (is("BtnDonate")) {
        OpenDocument(DonationLink());
    } else if (is("ImgLogo")) {
        OpenDocument(HomePageLink());
    }
}

void TFrmPictrail::EditInfoClick()
{
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

void TFrmPictrail::AddFile(const QStringList &Files)
{
    ListFile->AddFile(Files);
}

// Clicks on the logo and on the version line: a release of the left button over the control.
bool TFrmPictrail::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == ImgLogo || watched == EditInfo)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *control = static_cast<QWidget *>(watched);
        if (mouse->button() == Qt::LeftButton &&
            control->rect().contains(mouse->position().toPoint())) {
            if (watched == ImgLogo)
                BtnHomeClick(ImgLogo);
            else
                EditInfoClick();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString TFrmPictrail::HomePageLink()
{
    return QStringLiteral("https://") + LinkHost() + QStringLiteral("/pictrail?v=") +
           GetVersionText(QStringLiteral("%d.%d.%d.%d"));
}

QString TFrmPictrail::DonationLink()
{
    return QStringLiteral("https://") + LinkHost() + QStringLiteral("/donate");
}

QString FormatCaption(const QString &Format, const QString &Value)
{
    QString text = Format;
    const qsizetype slot = text.indexOf(QLatin1String("%s"));
    if (slot >= 0)
        text.replace(slot, 2, Value);
    return text;
}
