// The shape of the outputs in the window: the size row's modes and fields on the Home card, and
// the group of the picture's shape on the Config card (turn, mirror, DPI, background, never
// enlarge, the RAW source), each stored the moment it changes.

#include "app/MainWindow.h"

#include "app/SpinEdit.h"
#include "config/Config.h"
#include "config/SavedOptions.h"
#include "translate/Translate.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

constexpr int Quarters[] = {0, 90, 180, 270};

bool takesBox(int Mode)
{
    return Mode == ResizeModes::Box || Mode == ResizeModes::Fill;
}

// The store's key of the one number a mode reads; empty for the original size and the boxes.
QString sizeKey(int Mode)
{
    switch (Mode) {
    case ResizeModes::Width:
        return SavedKey::ResizeWidth;
    case ResizeModes::Height:
        return SavedKey::ResizeHeight;
    case ResizeModes::LongEdge:
        return SavedKey::ResizeLong;
    case ResizeModes::Percent:
        return SavedKey::ResizePercent;
    default:
        return {};
    }
}

// The width a combo box needs for its widest item, at least Least.
int comboWidthFor(QComboBox *Combo, int Least)
{
    QStyleOptionComboBox option;
    option.initFrom(Combo);
    option.rect.setWidth(Least);
    const int field =
        Combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, Combo)
            .width();
    int ink = 0;
    for (int i = 0; i < Combo->count(); ++i)
        ink = std::max(ink, Combo->fontMetrics().boundingRect(Combo->itemText(i)).width());
    return std::max(Least, Least - field + ink + 2);
}

// A label's text after translation, as wide as it needs.
void fitLabel(QLabel *Label)
{
    Label->resize(std::max(Label->width(), Label->sizeHint().width()), Label->height());
}

} // namespace

void TFrmPictrail::CreateShapeGroup()
{
    // Two rows more at the foot of the options, in their two columns (labels at 16 and 150,
    // controls at 80 and 234): the group grows into the card's free room, nothing above moves.
    GrpOption->resize(GrpOption->width(), 256);
    LblRotate = new QLabel(QStringLiteral("회전 :"), GrpOption);
    LblRotate->setObjectName(QStringLiteral("LblRotate"));
    LblRotate->setGeometry(16, 199, 56, 13);
    CmbRotate = new QComboBox(GrpOption);
    CmbRotate->setObjectName(QStringLiteral("CmbRotate"));
    for (const int degrees : Quarters)
        CmbRotate->addItem(QStringLiteral("%1°").arg(degrees));
    CmbRotate->setGeometry(80, 196, 60, 24);

    LblMirror = new QLabel(QStringLiteral("뒤집기 :"), GrpOption);
    LblMirror->setObjectName(QStringLiteral("LblMirror"));
    LblMirror->setGeometry(150, 199, 80, 13);
    CmbMirror = new QComboBox(GrpOption);
    CmbMirror->setObjectName(QStringLiteral("CmbMirror"));
    CmbMirror->addItems(
        {QStringLiteral("뒤집지 않음"), QStringLiteral("좌우"), QStringLiteral("상하")});
    CmbMirror->setGeometry(234, 196, 165, 24);
    for (QWidget *control :
         std::initializer_list<QWidget *>{LblRotate, CmbRotate, LblMirror, CmbMirror})
        control->setToolTip(QStringLiteral("EXIF 방향을 적용한 뒤에 돌리거나 뒤집습니다"));

    LblDpi = new QLabel(QStringLiteral("DPI :"), GrpOption);
    LblDpi->setObjectName(QStringLiteral("LblDpi"));
    LblDpi->setGeometry(16, 227, 56, 13);
    SpnDpi = new QSpinBox(GrpOption);
    SpnDpi->setObjectName(QStringLiteral("SpnDpi"));
    SpnDpi->setRange(0, SavedLimit::MaxDpi);
    SpnDpi->setSpecialValueText(QStringLiteral("원본 유지"));
    SpnDpi->setGeometry(80, 224, 60, 24);
    for (QWidget *control : std::initializer_list<QWidget *>{LblDpi, SpnDpi})
        control->setToolTip(
            QStringLiteral("JPG, PNG, TIFF, WEBP에 기록할 해상도입니다. 원본 유지: 원본의 값"));

    LblRawSource = new QLabel(QStringLiteral("RAW 파일 :"), GrpOption);
    LblRawSource->setObjectName(QStringLiteral("LblRawSource"));
    LblRawSource->setGeometry(150, 227, 80, 13);
    CmbRawSource = new QComboBox(GrpOption);
    CmbRawSource->setObjectName(QStringLiteral("CmbRawSource"));
    // In the order of the stored values: "develop", "preview".
    CmbRawSource->addItems({QStringLiteral("현상"), QStringLiteral("내장 미리보기")});
    CmbRawSource->setGeometry(234, 224, 165, 24);
    for (QWidget *control : std::initializer_list<QWidget *>{LblRawSource, CmbRawSource})
        control->setToolTip(QStringLiteral(
            "카메라 RAW 파일을 현상하거나, 요청한 크기 이상이면 내장된 JPEG 미리보기를 씁니다"));

    // Right of the size limit, in the column of the strict check box above it.
    LblBackground = new QLabel(QStringLiteral("배경색 :"), GrpOption);
    LblBackground->setObjectName(QStringLiteral("LblBackground"));
    LblBackground->setGeometry(222, 170, 60, 13);
    BtnBackground = new QPushButton(GrpOption);
    BtnBackground->setObjectName(QStringLiteral("BtnBackground"));
    BtnBackground->setGeometry(286, 164, 90, 24);
    for (QWidget *control : std::initializer_list<QWidget *>{LblBackground, BtnBackground})
        control->setToolTip(
            QStringLiteral("투명한 부분을 채울 색입니다. 투명도가 없는 형식에 적용됩니다"));
    SetBackground(FBackground, false);
}

// On the Home card under the size: what becomes of a picture the size would enlarge, or whose
// output would be larger than it.
void TFrmPictrail::CreateSizeChecks()
{
    ChkNoEnlarge = new QCheckBox(QStringLiteral("확대하지 않음"), PnlMenu);
    ChkNoEnlarge->setObjectName(QStringLiteral("ChkNoEnlarge"));
    ChkNoEnlarge->setGeometry(6, 48, 110, 17);
    ChkNoEnlarge->setToolTip(
        QStringLiteral("이미 요청한 크기 안에 드는 그림은 원래 크기를 유지합니다"));
    ChkSkipLarger = new QCheckBox(QStringLiteral("원본보다 크면 건너뛰기"), PnlMenu);
    ChkSkipLarger->setObjectName(QStringLiteral("ChkSkipLarger"));
    ChkSkipLarger->setGeometry(122, 48, 130, 17);
    ChkSkipLarger->setToolTip(
        QStringLiteral("변환된 파일이 원본보다 크면 저장하지 않고 건너뜁니다"));
}

void TFrmPictrail::ConnectShapeHandlers()
{
    for (QComboBox *combo : {CmbRotate, CmbMirror, CmbRawSource})
        connect(combo, &QComboBox::activated, this, [this] { ShapeOptionsChange(); });
    for (QCheckBox *box : {ChkNoEnlarge, ChkSkipLarger})
        connect(box, &QCheckBox::toggled, this, [this] { ShapeOptionsChange(); });
    connect(SpnDpi, &QSpinBox::valueChanged, this, [this] { ShapeOptionsChange(); });
    connect(BtnBackground, &QAbstractButton::clicked, this, [this] { BtnBackgroundClick(); });
    connect(EditSizeH, &TSpinEdit::changed, this, [this] { EditSizeChange(); });
}

// Translated captions may be longer than their places: labels widen and the controls right of
// them follow, in the columns of the rows above; combo boxes take what their items need.
void TFrmPictrail::FitShapeControls()
{
    SpnDpi->setSpecialValueText(Translate(QStringLiteral("원본 유지")));
    constexpr int gap = 4;
    const int right = GrpOption->width() - 14;
    for (QLabel *label : {LblRotate, LblDpi, LblMirror, LblRawSource, LblBackground})
        fitLabel(label);
    const int leftControls = std::max({EditQuality->x(), LblRotate->geometry().right() + 1 + gap,
                                       LblDpi->geometry().right() + 1 + gap});
    CmbRotate->setGeometry(leftControls, CmbRotate->y(),
                           comboWidthFor(CmbRotate, CmbRotate->width()), CmbRotate->height());
    SpnDpi->setGeometry(leftControls, SpnDpi->y(),
                        std::max(SpnDpi->width(), SpnDpi->sizeHint().width()), SpnDpi->height());
    const int leftEnd = std::max(CmbRotate->geometry().right(), SpnDpi->geometry().right());
    const int labelsLeft = std::max(LblMetadata->x(), leftEnd + 1 + 10);
    for (QLabel *label : {LblMirror, LblRawSource})
        label->move(labelsLeft, label->y());
    const int controlsLeft = std::max({CmbMetadata->x(), LblMirror->geometry().right() + 1 + gap,
                                       LblRawSource->geometry().right() + 1 + gap});
    for (QComboBox *combo : {CmbMirror, CmbRawSource})
        combo->setGeometry(controlsLeft, combo->y(),
                           std::max(right - controlsLeft + 1, comboWidthFor(combo, 0)),
                           combo->height());
    // The background follows the size limit's unit, which may have moved for its caption.
    LblBackground->move(std::max(LblBackground->x(), LblMaxKb->geometry().right() + 1 + 10),
                        LblBackground->y());
    BtnBackground->move(LblBackground->geometry().right() + 1 + gap, BtnBackground->y());
    BtnBackground->resize(std::max(BtnBackground->width(), BtnBackground->sizeHint().width()),
                          BtnBackground->height());
    // The two check boxes under the size row, as wide as their captions.
    ChkNoEnlarge->resize(ChkNoEnlarge->sizeHint().width(), ChkNoEnlarge->height());
    ChkSkipLarger->setGeometry(ChkNoEnlarge->geometry().right() + 1 + 12, ChkSkipLarger->y(),
                               ChkSkipLarger->sizeHint().width(), ChkSkipLarger->height());
}

void TFrmPictrail::LoadShapeSettings(const SavedOptions &Saved)
{
    // Not stored back: what is shown is what is stored, and missing values stay missing.
    const QSignalBlocker quietEnlarge(ChkNoEnlarge);
    const QSignalBlocker quietSkip(ChkSkipLarger);
    const QSignalBlocker quietDpi(SpnDpi);
    ChkNoEnlarge->setChecked(Saved.NoEnlarge);
    ChkSkipLarger->setChecked(Saved.SkipLarger);
    SpnDpi->setValue(Saved.Dpi);
    CmbRotate->setCurrentIndex(int(
        std::find(std::begin(Quarters), std::end(Quarters), Saved.Rotate) - std::begin(Quarters)));
    CmbMirror->setCurrentIndex(int(Saved.Mirror));
    CmbRawSource->setCurrentIndex(Saved.RawSource == QLatin1String("preview") ? 1 : 0);
    SetBackground(Saved.Background, false);
}

void TFrmPictrail::ShapeOptionsChange()
{
    TConfig Config(SavedOptionsStore());
    Config.WriteInteger(SavedKey::NoEnlarge, ChkNoEnlarge->isChecked() ? 1 : 0);
    Config.WriteInteger(SavedKey::SkipLarger, ChkSkipLarger->isChecked() ? 1 : 0);
    Config.WriteInteger(SavedKey::Dpi, SpnDpi->value());
    Config.WriteInteger(SavedKey::Rotate, Quarters[std::max(0, CmbRotate->currentIndex())]);
    Config.WriteString(SavedKey::Mirror,
                       MirrorModeText(MirrorMode(std::max(0, CmbMirror->currentIndex()))));
    Config.WriteString(SavedKey::RawSource, CmbRawSource->currentIndex() == 1
                                                ? QStringLiteral("preview")
                                                : QStringLiteral("develop"));
    SyncSettings();
}

void TFrmPictrail::BtnBackgroundClick()
{
    QColorDialog dialog(QColor(FBackground), this);
    dialog.setObjectName(QStringLiteral("BackgroundDialog"));
    dialog.setWindowTitle(Translate(QStringLiteral("배경색 선택")));
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return;
    SetBackground(dialog.selectedColor().name(QColor::HexRgb), true);
}

void TFrmPictrail::SetBackground(const QString &Colour, bool Save)
{
    FBackground = BackgroundFromText(Colour).value_or(QString(SavedLimit::DefaultBackground));
    // A swatch with a dark edge, so that white shows on the window's white too.
    QPixmap swatch(14, 14);
    swatch.fill(QColor(FBackground));
    {
        QPainter painter(&swatch);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    BtnBackground->setIcon(QIcon(swatch));
    BtnBackground->setText(FBackground);
    if (Save) {
        TConfig Config(SavedOptionsStore());
        Config.WriteString(SavedKey::Background, FBackground);
        SyncSettings();
    }
}

void TFrmPictrail::ShowSizeFields(int Mode)
{
    const bool box = takesBox(Mode);
    EditSize->setVisible(Mode != ResizeModes::Original);
    LblSizeBy->setVisible(box);
    EditSizeH->setVisible(box);
    const int most = Mode == ResizeModes::Percent ? ResizeModes::MaxPercent : SavedLimit::MaxSide;
    EditSize->setRange(SavedLimit::MinSide, most);
    // The combo box as wide as its widest translated mode, the fields after it; a box's two
    // fields are narrower, to leave the Start button its room.
    constexpr int gap = 6;
    ChkSize->resize(comboWidthFor(ChkSize, 84), ChkSize->height());
    EditSize->setGeometry(ChkSize->geometry().right() + 1 + gap, EditSize->y(), box ? 52 : 65,
                          EditSize->height());
    LblSizeBy->setGeometry(EditSize->geometry().right() + 1, LblSizeBy->y(),
                           LblSizeBy->sizeHint().width() + 2, LblSizeBy->height());
    EditSizeH->setGeometry(LblSizeBy->geometry().right() + 1, EditSize->y(), 52,
                           EditSize->height());
    FitStartButton();
}

void TFrmPictrail::SyncShapeSettings(ConversionSettings &Settings) const
{
    const int mode = ChkSize->currentIndex();
    Settings.ResizeMode = mode;
    // The number the field holds within its limits, also while a 0 or a sign is being typed:
    // no run is ever asked for a picture without pixels.
    Settings.ResizeValue = EditSize->CheckValue(EditSize->value());
    if (takesBox(mode)) {
        Settings.ResizeBoxWidth = EditSize->CheckValue(EditSize->value());
        Settings.ResizeBoxHeight = EditSizeH->CheckValue(EditSizeH->value());
    }
    Settings.NoEnlarge = ChkNoEnlarge->isChecked();
    Settings.Background = FBackground;
    // No control of its own: the stored choice holds, as pictrail-cli --settings reads it.
    Settings.Flatten = ReadSavedOptions().Flatten;
    Settings.Rotate = Quarters[std::max(0, CmbRotate->currentIndex())];
    Settings.Mirror = MirrorMode(std::max(0, CmbMirror->currentIndex()));
    Settings.Dpi = SpnDpi->value();
    Settings.SkipLarger = ChkSkipLarger->isChecked();
    Settings.RawSource =
        CmbRawSource->currentIndex() == 1 ? QStringLiteral("preview") : QStringLiteral("develop");
}
