/*
 * Turns a file's output variants into text the user can type, check and pick from a list. The
 * dialog parses its field at each change and tests the result against a snapshot of the run's
 * options; the panel keeps the accepted variants in a list of its own and rebuilds the rows from
 * it. An add, edit or removal works on a copy of that list and goes through change(), which stores
 * it, redraws the rows and then brings the window's settings and start caption up to date. Row
 * numbers serve as indexes into the variant list, so they are checked against its size before use.
 */
#include "app/VariantPanel.h"

#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "config/Config.h"
#include "config/SavedOptions.h"
#include "convert/output/Variant.h"
#include "translate/Translate.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The reason a variant is refused, after the window's own words for it.
QString refusal(const QString &Detail)
{
    return Translate(QStringLiteral("변형을 쓸 수 없습니다")) + QStringLiteral(": ") + Detail;
}

// A red that reads on Background, light or dark as the desktop has it.
QColor refusalColour(const QColor &Background)
{
    // Lightness runs from 0 to 255. A white background has 255 and gets the darker red; a grey of
    // 32 gets the paler one.
    return Background.lightness() < 128 ? QColor(0xff, 0x7b, 0x6b) : QColor(0xc0, 0x39, 0x2b);
}

} // namespace

// Box is read for the two box modes, Value for the other sizes. "WEBP" with Width and 1600 gives
// "WEBP, " and the translated word for width, then 1600. A mode without a size leaves the text
// empty, so the format stands alone with no comma after it.
QString VariantSizeLabel(const QString &Format, int Mode, int Value, QSize Box)
{
    // The size combo's own words, so the list reads as the window does.
    QString size;
    switch (Mode) {
    case ResizeModes::Width:
        size = Translate(QStringLiteral("가로크기")) + QStringLiteral(" %1").arg(Value);
        break;
    case ResizeModes::Height:
        size = Translate(QStringLiteral("세로크기")) + QStringLiteral(" %1").arg(Value);
        break;
    case ResizeModes::LongEdge:
        size = Translate(QStringLiteral("긴 변")) + QStringLiteral(" %1").arg(Value);
        break;
    case ResizeModes::Percent:
        size = Translate(QStringLiteral("비율")) + QStringLiteral(" %1%").arg(Value);
        break;
    case ResizeModes::Box:
    case ResizeModes::Fill:
        size = Translate(Mode == ResizeModes::Box ? QStringLiteral("상자에 맞춤")
                                                  : QStringLiteral("채우기")) +
               QStringLiteral(" %1×%2").arg(Box.width()).arg(Box.height());
        break;
    default:
        break;
    }
    return size.isEmpty() ? Format : Format + QStringLiteral(", ") + size;
}

QString VariantLine(const ConversionSettings &Run, const OutputVariant &Variant)
{
    // The variant is laid over the run's options first, so the line also shows what the variant
    // takes from them. The name template is joined with + and not through arg(), so a % in it
    // stays as it is.
    const ConversionSettings applied = ApplyVariant(Run, Variant);
    return VariantSizeLabel(applied.SaveFormat, applied.ResizeMode, applied.ResizeValue,
                            QSize(applied.ResizeBoxWidth, applied.ResizeBoxHeight)) +
           QStringLiteral(" → ") + applied.NameTemplate;
}

VariantDialog::VariantDialog(const ConversionSettings &Run, const QString &Text, QWidget *Parent)
    : QDialog(Parent)
    , m_run(Run)
{
    setObjectName(QStringLiteral("VariantDialog"));
    setWindowTitle(Translate(QStringLiteral("출력 변형")));
    auto *column = new QVBoxLayout(this);
    LblVariantPrompt = new QLabel(Translate(QStringLiteral("키=값 쌍, 쉼표로 구분:")), this);
    LblVariantPrompt->setObjectName(QStringLiteral("LblVariantPrompt"));
    column->addWidget(LblVariantPrompt);
    EditVariant = new QLineEdit(Text, this);
    EditVariant->setObjectName(QStringLiteral("EditVariant"));
    EditVariant->setPlaceholderText(QStringLiteral("format=WEBP,long-edge=1600,name={name}-1600w"));
    LblVariantPrompt->setBuddy(EditVariant);
    column->addWidget(EditVariant);
    LblVariantCheck = new QLabel(this);
    LblVariantCheck->setObjectName(QStringLiteral("LblVariantCheck"));
    // The reason may quote what was typed, so the label must not read a < in it as markup.
    LblVariantCheck->setTextFormat(Qt::PlainText);
    LblVariantCheck->setWordWrap(true);
    // Room for a reason of a few lines, so the dialog does not jump as one comes and goes.
    LblVariantCheck->setMinimumHeight(3 * LblVariantCheck->fontMetrics().lineSpacing());
    LblVariantCheck->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(LblVariantCheck);
    LblVariantKeys = new QLabel(Translate(QStringLiteral("키")) + QStringLiteral(": ") +
                                    VariantKeys().join(QStringLiteral(", ")),
                                this);
    LblVariantKeys->setObjectName(QStringLiteral("LblVariantKeys"));
    LblVariantKeys->setTextFormat(Qt::PlainText);
    LblVariantKeys->setEnabled(false);
    column->addWidget(LblVariantKeys);
    // Wide enough for the example and the keys on one line each.
    EditVariant->setMinimumWidth(
        std::max(EditVariant->fontMetrics().horizontalAdvance(EditVariant->placeholderText()),
                 LblVariantKeys->fontMetrics().horizontalAdvance(LblVariantKeys->text())) +
        24);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("VariantButtons"));
    column->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(EditVariant, &QLineEdit::textChanged, this, &VariantDialog::check);
    // The field got its text before textChanged was connected, so the first check is made by hand.
    // It has to come last, since check() uses the label, the button box and the layout.
    check();
}

// One string carries the outcome of both tests: ParseVariant's reason when the text does not read,
// otherwise VariantProblem's answer, which is empty for a variant that fits the run. The colour,
// the label and the OK button follow from it.
void VariantDialog::check()
{
    const QString text = EditVariant->text();
    QString detail;
    const std::optional<OutputVariant> parsed = ParseVariant(text, &detail);
    if (parsed)
        detail = VariantProblem(m_run, *parsed);
    // The text stands in the field right above: the reason need not quote it again.
    const QString quoted = QStringLiteral("variant \"%1\": ").arg(text);
    // The prefix is compared with the text exactly as typed, spaces included. A reason that begins
    // differently is shown whole.
    if (detail.startsWith(quoted))
        detail = detail.mid(quoted.size());
    m_problem = detail.isEmpty() ? QString() : refusal(detail);
    // m_variant changes only for a variant that passes both tests, so after a bad edit it still
    // holds the last good one. That is why the caller must look at problem() too.
    if (parsed && m_problem.isEmpty())
        m_variant = *parsed;
    // An empty field is not refused in red before anything is typed: OK simply waits.
    const bool empty = EditVariant->text().trimmed().isEmpty();
    const QString red = refusalColour(palette().color(QPalette::Window)).name();
    LblVariantCheck->setStyleSheet(
        m_problem.isEmpty() || empty ? QString() : QStringLiteral("color: %1;").arg(red));
    LblVariantCheck->setText(empty                 ? QString()
                             : m_problem.isEmpty() ? VariantLine(m_run, m_variant)
                                                   : m_problem);
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(m_problem.isEmpty());
    // A longer reason than there is room for: the dialog grows for it.
    if (QLayout *column = layout(); column && isVisible()) {
        // The wrapped label's height depends on the dialog's width, so the layout is asked for the
        // height at the present width. The dialog grows but does not shrink back here, and the
        // check made in the constructor skips this because nothing is visible yet.
        const int needed = column->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
}

VariantPanel::VariantPanel(TFrmPictrail *Window)
    : QObject(Window)
    , m_window(Window)
{
    setObjectName(QStringLiteral("VariantPanel"));
    // Source texts, translated with the window's. Under the name template, its width.
    const QGroupBox *above = Window->namePanel()->GrpName;
    GrpVariants = new QGroupBox(QStringLiteral("파일마다 출력"), Window->PnlSetting);
    GrpVariants->setObjectName(QStringLiteral("GrpVariants"));
    // QRect's bottom() is the last row inside the rectangle, hence the + 1; the 6 is the gap. A
    // group at y 100 and 50 high has its bottom at 149, so this one starts at 156.
    GrpVariants->setGeometry(above->x(), above->geometry().bottom() + 1 + 6, above->width(), 96);
    GrpVariants->setToolTip(QStringLiteral(
        "파일마다 이 출력들을 모두 만듭니다. 비어 있으면 위 설정으로 하나만 만듭니다"));
    LstVariants = new QListWidget(GrpVariants);
    LstVariants->setObjectName(QStringLiteral("LstVariants"));
    LstVariants->setGeometry(16, 20, 281, 68);
    LstVariants->setTextElideMode(Qt::ElideMiddle);
    BtnAddVariant = new QPushButton(QStringLiteral("추가…"), GrpVariants);
    BtnAddVariant->setObjectName(QStringLiteral("BtnAddVariant"));
    BtnEditVariant = new QPushButton(QStringLiteral("편집…"), GrpVariants);
    BtnEditVariant->setObjectName(QStringLiteral("BtnEditVariant"));
    BtnRemoveVariant = new QPushButton(QStringLiteral("삭제"), GrpVariants);
    BtnRemoveVariant->setObjectName(QStringLiteral("BtnRemoveVariant"));
    // The buttons start at 19, 43 and 67; the last ends at 89, inside the group's 96.
    int y = 19;
    for (QPushButton *button : {BtnAddVariant, BtnEditVariant, BtnRemoveVariant}) {
        button->setGeometry(305, y, 92, 22);
        y += 24;
    }
    connect(BtnAddVariant, &QPushButton::clicked, this, &VariantPanel::AddClick);
    connect(BtnEditVariant, &QPushButton::clicked, this, &VariantPanel::EditClick);
    connect(BtnRemoveVariant, &QPushButton::clicked, this, &VariantPanel::RemoveClick);
    connect(LstVariants, &QListWidget::itemDoubleClicked, this, &VariantPanel::EditClick);
    connect(LstVariants, &QListWidget::currentRowChanged, this, &VariantPanel::updateButtons);
    refresh(m_run);
}

// The widest caption sets one width for the three buttons, never under 92. In a group 413 wide the
// right edge is 397: a caption needing 120 puts the buttons at x 277 and leaves the list 253, with
// 8 between them. The rows are rebuilt at the end because their texts were translated when they
// were made.
void VariantPanel::fitTexts()
{
    const int right = GrpVariants->width() - 16;
    int width = 92;
    for (const QPushButton *button : {BtnAddVariant, BtnEditVariant, BtnRemoveVariant})
        width = std::max(width, button->sizeHint().width());
    for (QPushButton *button : {BtnAddVariant, BtnEditVariant, BtnRemoveVariant})
        button->setGeometry(right - width, button->y(), width, button->height());
    LstVariants->resize(right - width - 8 - LstVariants->x(), LstVariants->height());
    refresh(m_run);
}

void VariantPanel::load(const QList<OutputVariant> &Variants)
{
    m_variants = Variants;
    refresh(m_run);
}

void VariantPanel::refresh(const ConversionSettings &Run)
{
    // Callers here pass m_run itself, so Run may be the same object. It must not be read after the
    // next line, which empties its variants too; m_variants is the list the rows come from.
    m_run = Run;
    m_run.Variants.clear();
    const int current = LstVariants->currentRow();
    // Clearing and refilling would emit currentRowChanged while the rows and m_variants do not
    // match. The signals stay blocked to the end of the function, which is why updateButtons() is
    // called directly. The current row is read before clear() loses it.
    const QSignalBlocker quiet(LstVariants);
    LstVariants->clear();
    for (const OutputVariant &variant : std::as_const(m_variants)) {
        auto *item = new QListWidgetItem(VariantLine(m_run, variant), LstVariants);
        item->setToolTip(VariantText(variant));
        const QString problem = VariantProblem(m_run, variant);
        if (!problem.isEmpty()) {
            // On the list's own background, which a dark desktop makes dark too.
            item->setForeground(refusalColour(LstVariants->palette().color(QPalette::Base)));
            item->setToolTip(refusal(problem));
        }
    }
    if (m_variants.isEmpty()) {
        // Nothing to choose: the one output every file gets without variants.
        auto *item = new QListWidgetItem(Translate(QStringLiteral("(파일마다 하나)")), LstVariants);
        // This row counts as a row of the list although m_variants is empty, so a current row of 0
        // does not prove that there is a variant behind it.
        item->setFlags(Qt::NoItemFlags);
    } else {
        // With three variants, an old row of 5 becomes 2, and -1, no row chosen, becomes 0.
        LstVariants->setCurrentRow(std::clamp(current, 0, int(m_variants.size()) - 1));
    }
    updateButtons();
}

QString VariantPanel::problem(const ConversionSettings &Run) const
{
    // Tests the variants that Run carries, not the panel's own list, and stops at the first one
    // refused.
    for (qsizetype v = 0; v < Run.Variants.size(); ++v) {
        const QString detail = VariantProblem(Run, Run.Variants.at(v));
        if (!detail.isEmpty())
            return refusal(detail);
    }
    return {};
}

void VariantPanel::updateButtons()
{
    const bool chosen = !m_variants.isEmpty() && LstVariants->currentRow() >= 0 &&
                        LstVariants->currentRow() < m_variants.size();
    BtnEditVariant->setEnabled(chosen);
    BtnRemoveVariant->setEnabled(chosen);
}

std::optional<OutputVariant> VariantPanel::ask(const QString &Text)
{
    // The settings are synced before the snapshot, so the dialog checks against what the window
    // shows now. The snapshot's variants are dropped, as the new one is judged against the plain
    // options.
    m_window->SyncSettings();
    ConversionSettings run = m_window->Settings.snapshot();
    run.Variants.clear();
    VariantDialog dialog(run, Text, m_window);
    if (dialog.exec() != QDialog::Accepted || !dialog.problem().isEmpty())
        return std::nullopt;
    return dialog.variant();
}

void VariantPanel::AddClick()
{
    if (m_window->IsRunning())
        return;
    if (const std::optional<OutputVariant> variant = ask({})) {
        QList<OutputVariant> variants = m_variants;
        variants << *variant;
        change(variants, int(variants.size()) - 1);
    }
}

void VariantPanel::EditClick()
{
    // A double click arrives here as well, even while the Edit button is disabled, so the row is
    // tested again.
    const int row = LstVariants->currentRow();
    if (m_window->IsRunning() || row < 0 || row >= m_variants.size())
        return;
    if (const std::optional<OutputVariant> variant = ask(VariantText(m_variants.at(row)))) {
        QList<OutputVariant> variants = m_variants;
        variants[row] = *variant;
        change(variants, row);
    }
}

void VariantPanel::RemoveClick()
{
    const int row = LstVariants->currentRow();
    if (m_window->IsRunning() || row < 0 || row >= m_variants.size())
        return;
    QList<OutputVariant> variants = m_variants;
    variants.removeAt(row);
    // The same row now holds the variant that followed. Removing row 2 of three leaves two, and
    // change() clamps the choice to row 1.
    change(variants, row);
}

void VariantPanel::change(const QList<OutputVariant> &Variants, int Current)
{
    // Set before anything else, since refresh() draws its rows from m_variants.
    m_variants = Variants;
    QStringList texts;
    for (const OutputVariant &variant : Variants)
        texts << VariantText(variant);
    TConfig config(SavedOptionsStore());
    config.WriteStringList(SavedKey::Variants, texts);
    refresh(m_run);
    // refresh() has put back the old row, so the wanted one is chosen after it. Signals are live
    // again here, and a change of row updates the buttons.
    if (!m_variants.isEmpty())
        LstVariants->setCurrentRow(std::clamp(Current, 0, int(m_variants.size()) - 1));
    m_window->SyncSettings();
    m_window->UpdateStartCaption();
}
