/*
 * Checks the theme code from colour arithmetic up to a complete window on a dark desktop. The
 * exact numbers proved for the colour operations return as expected values for the style family,
 * and the family's resolved state styles are then compared with pixels grabbed from painted
 * buttons. The accent strip tests attach a TThemeHelper to a window, change its activation by
 * hand-sent events or by really activating it, and poll with QTRY macros because the strip
 * recolours only after the event has been handled. Two things are shared by the whole process: the
 * registry of button families, which keeps the family one test adds, and the application palette,
 * which the last test replaces and puts back.
 */
#include "TestEnv.h"

#include "app/MainWindow.h"
#include "theme/ActivityIndicator.h"
#include "theme/ButtonStyles.h"
#include "theme/Colors.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/VantorelButtonStyles.h"
#include "theme/WindowPalette.h"
#include "translate/Translate.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

// Lets a TButtonState be the type of a test column and be read back with QFETCH. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(TButtonState)

namespace {

// Expected colours are written in web order, red first, while a TColor keeps blue in the high byte
// and red in the low one. The accent is TColor(0xDD843D) in one notation and "#3D84DD" in the
// other, so mixing the two swaps red and blue.
QColor Web(const char *hex)
{
    return QColor(QString::fromLatin1(hex));
}

// A plain top-level window laid out like the main window: a column with a 50-pixel header.
struct TColumnWindow
{
    // Held by value: when the struct leaves scope the window goes, and with it the layout, the
    // header and any helper or strip parented to it. The tests therefore create helpers with new
    // and do not delete them.
    QWidget window;
    QLabel *header = nullptr;

    explicit TColumnWindow(Qt::WindowFlags flags = {})
    {
        window.setWindowFlags(flags);
        // The strip tests rely on this width: 200 is the strip width they expect and 100 the
        // column they sample.
        window.setFixedSize(200, 120);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header = new QLabel(QStringLiteral("header"));
        header->setFixedHeight(50);
        column->addWidget(header);
        // The stretch takes all remaining height, so the header sits at y = 0 and moves down by
        // exactly the height of whatever is inserted above it. That makes header->y() a measure of
        // the room the strip takes.
        column->addStretch(1);
    }
};

// A window that notes the strip's colour at the moment its own activation handling runs.
class TRecordingWindow : public QWidget
{
public:
    // Set after construction, since the helper needs the finished window as its owner. Until then
    // it is null and the change handler records nothing.
    TThemeHelper *helper = nullptr;
    QList<QColor> colourSeenInOwnHandler;
    // Counts activate and deactivate events, which arrive through event(). An ActivationChange is
    // not counted here; it is recorded by changeEvent() instead.
    int activationEvents = 0;

protected:
    void changeEvent(QEvent *event) override
    {
        // The colour is read before the base class or anything queued gets to run, so an accent
        // entry during deactivation proves that the strip had not yet reacted.
        if (event->type() == QEvent::ActivationChange && helper)
            colourSeenInOwnHandler << helper->strip()->brushColor();
        QWidget::changeEvent(event);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            ++activationEvents;
        return QWidget::event(event);
    }
};

// A second family that records the appearance its update is asked for.
class TRecordingFamily : public IStyledButtonAttributes
{
public:
    // Both names hold exactly what the registry passed on, letter case included, so a test can
    // tell a name that went through unchanged from one that was replaced.
    QString lastAppearance;
    QString lastClass;

    void UpdateAttributes(const QString &, const QString &StyleClass, const QString &Appearance,
                          TStyledButtonAttributes &Normal, TStyledButtonAttributes &,
                          TStyledButtonAttributes &, TStyledButtonAttributes &,
                          TStyledButtonAttributes &) override
    {
        lastClass = StyleClass;
        lastAppearance = Appearance;
        // A marker colour. Finding it in the result of Resolve shows that the sets handed to this
        // update are the ones the caller gets back.
        Normal.ButtonColor = RGBColor(1, 2, 3);
    }
    QString GetFamilyName() const override { return QStringLiteral("Recorder"); }
    QStringList GetButtonClasses() const override { return {"Plain", "Loud"}; }
    QStringList GetButtonAppearances() const override { return {"Flat", "Raised"}; }
    void GetStyleByModalResult(int ModalResult, QString &StyleClass,
                               QString &StyleAppearance) const override
    {
        // Result 1 gives a different class from every other result, so a test can see that the
        // modal result really reaches the choice of the default pair.
        StyleClass = ModalResult == 1 ? QStringLiteral("Loud") : QStringLiteral("Plain");
        StyleAppearance = QStringLiteral("Raised");
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    // --- colour operations ---
    void lighten_data();
    void lighten();
    void grayscale_data();
    void grayscale();
    void namedColours();

    // --- style family ---
    void appearanceStates_data();
    void appearanceStates();
    void unsetAttributesComeFromAFreshSet();
    void registryLooksUpAndFallsBack();

    // --- styled button and toolbar ---
    void buttonPaintsItsState_data();
    void buttonPaintsItsState();
    void buttonStatePrecedence();
    void buttonHotUnderMouse();
    void toolBarLaysOutAndIsExclusive();
    void toolBarPassesStyleToButtons();

    // --- activity indicator ---
    void activityIndicatorAnimates();

    // --- accent strip ---
    void stripFollowsActivationEvents();
    void stripFollowsRealActivation();
    void windowHandlesActivationFirst();
    void stripHiddenWithoutBorder_data();
    void stripHiddenWithoutBorder();
    void stripWithoutLayoutFollowsWidth();
    void ownerMustBeAWindow_data();
    void ownerMustBeAWindow();
    void helperGoneLeavesWindowAlone();
    void darkTitleBarThreshold_data();
    void darkTitleBarThreshold();

    // The window's own colours under a desktop theme of any colour.
    void contrastRatio_data();
    void contrastRatio();
    void darkDesktopKeepsEveryTextReadable_data();
    void darkDesktopKeepsEveryTextReadable();
};

void TestTheme::lighten_data()
{
    QTest::addColumn<TColor>("colour");
    QTest::addColumn<int>("percent");
    QTest::addColumn<TColor>("expected");

    // Each channel moves the given percentage of its distance to 255. For red 61 at 10 percent
    // that is 61 + 19.4 = 80.4, giving 80 (0x50); green 132 becomes 144 (0x90) and blue 221
    // becomes 224 (0xE0).
    QTest::newRow("accent 10") << TColor(0xDD843D) << 10 << TColor(0xE09050);
    QTest::newRow("accent 50") << TColor(0xDD843D) << 50 << RGBColor(158, 194, 238);
    QTest::newRow("accent 70") << TColor(0xDD843D) << 70 << RGBColor(197, 218, 245);
    // 127.5 and 178.5: halves go up
    QTest::newRow("black 50") << TColor(0) << 50 << RGBColor(128, 128, 128);
    QTest::newRow("black 70") << TColor(0) << 70 << RGBColor(179, 179, 179);
    // 5 + 2.5: up to 8, where halves-to-even would give 7
    QTest::newRow("even half goes up") << RGBColor(5, 5, 5) << 1 << RGBColor(8, 8, 8);
    QTest::newRow("zero percent") << RGBColor(12, 34, 56) << 0 << RGBColor(12, 34, 56);
    QTest::newRow("hundred percent") << RGBColor(12, 34, 56) << 100 << RGBColor(255, 255, 255);
    QTest::newRow("white stays") << TColor(0xFFFFFF) << 30 << TColor(0xFFFFFF);
    // The top byte of a plain colour does not survive the channel arithmetic.
    QTest::newRow("top byte dropped") << TColor(0x02000000) << 0 << TColor(0);
    // COLOR_BTNFACE (15) resolved to its default before lightening.
    QTest::newRow("system colour") << (clSystemColor | 15) << 0 << RGBColor(240, 240, 240);
    // The default for this system colour is 109 in each channel, so half the way to white is 109 +
    // 73 = 182.
    QTest::newRow("system grey text") << (clSystemColor | 17) << 50 << RGBColor(182, 182, 182);
}

void TestTheme::lighten()
{
    QFETCH(TColor, colour);
    QFETCH(int, percent);
    QFETCH(TColor, expected);
    // Compared as hexadecimal text so that a failure prints the channels as readable byte pairs
    // instead of one decimal number.
    QCOMPARE(QString::number(LightenColor(colour, percent), 16), QString::number(expected, 16));
}

void TestTheme::grayscale_data()
{
    QTest::addColumn<TColor>("colour");
    QTest::addColumn<TColor>("expected");

    // The grey is a weighted sum of the channels: 158 * 0.299 + 194 * 0.587 + 238 * 0.114 =
    // 188.25, which rounds to 188, or 0xBC. Rounding differs from lightening, where halves go up;
    // here they go to the even neighbour.
    QTest::newRow("accent lightened 50") << RGBColor(158, 194, 238) << TColor(0xBCBCBC);
    QTest::newRow("accent lightened 70") << RGBColor(197, 218, 245) << TColor(0xD7D7D7);
    QTest::newRow("grey stays") << RGBColor(128, 128, 128) << TColor(0x808080);
    QTest::newRow("red") << RGBColor(255, 0, 0) << RGBColor(76, 76, 76);
    // Exact halves go to the even neighbour: 28.5 -> 28, 72.5 -> 72, 141.5 -> 142.
    QTest::newRow("half down to even") << RGBColor(0, 0, 250) << RGBColor(28, 28, 28);
    QTest::newRow("half down to even 2") << RGBColor(1, 123, 0) << RGBColor(72, 72, 72);
    QTest::newRow("half up to even") << RGBColor(6, 238, 0) << RGBColor(142, 142, 142);
    // Only the three colour bytes are replaced. Blue 255 weighs 29.07, so each becomes 0x1D while
    // the leading 0x01 stays, unlike lightening, which drops it.
    QTest::newRow("top byte kept") << TColor(0x01FF0000) << TColor(0x011D1D1D);
    // The markers stand for "no colour" and "default", so they must come back untouched; turning
    // them into grey would make a real colour of them.
    QTest::newRow("no colour marker") << clNone << clNone;
    QTest::newRow("default marker") << clDefault << clDefault;
}

void TestTheme::grayscale()
{
    QFETCH(TColor, colour);
    QFETCH(TColor, expected);
    QCOMPARE(QString::number(GrayscaleColor(colour), 16), QString::number(expected, 16));
}

// Ties the named colours to the arithmetic tested above. The border greys equal the accent
// lightened by 50 or 70 percent and then made grey (0xBC, 0xD7), and the text greys equal black
// lightened by the same amounts (128 = 0x80, 179 = 0xB3).
void TestTheme::namedColours()
{
    QCOMPARE(ToQColor(Palette::Accent), Web("#3D84DD"));
    QCOMPARE(ToQColor(Palette::AccentLight10()), Web("#5090E0"));
    QCOMPARE(ToQColor(Palette::Grey50Border()), Web("#BCBCBC"));
    QCOMPARE(ToQColor(Palette::Grey50Text()), Web("#808080"));
    QCOMPARE(ToQColor(Palette::Grey70Border()), Web("#D7D7D7"));
    QCOMPARE(ToQColor(Palette::Grey70Text()), Web("#B3B3B3"));
}

void TestTheme::appearanceStates_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<TButtonState>("state");
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("border");
    QTest::addColumn<QColor>("button");
    QTest::addColumn<QColor>("borderColour");
    QTest::addColumn<QColor>("font");

    // One expected state. The two draw styles travel through the table as int, because only
    // TButtonState is declared as a metatype in this file.
    struct Row
    {
        TButtonState state;
        const char *name;
        TButtonDrawStyle fill;
        TBorderDrawStyle border;
        const char *button, *borderColour, *font;
    };
    using S = TButtonState;
    const QList<Row> normal = {
        {S::Normal, "Normal", btnSolid, brdSolid, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Pressed, "Pressed", btnSolid, brdSolid, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Selected, "Selected", btnSolid, brdSolid, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Hot, "Hot", btnSolid, brdSolid, "#5090E0", "#3D84DD", "#FFFFFF"},
        {S::Disabled, "Disabled", btnSolid, brdSolid, "#FFFFFF", "#C0C0C0", "#C0C0C0"},
    };
    // A clear fill or border still carries a colour, and that colour is compared too although it
    // is not painted: the normal header state has a white button colour under btnClear. In this
    // appearance the selected state is the lighter one, while hot and pressed share the plain
    // accent.
    const QList<Row> header = {
        {S::Normal, "Normal", btnClear, brdSolid, "#FFFFFF", "#000000", "#000000"},
        {S::Pressed, "Pressed", btnSolid, brdClear, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Selected, "Selected", btnSolid, brdClear, "#5090E0", "#3D84DD", "#FFFFFF"},
        {S::Hot, "Hot", btnSolid, brdClear, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Disabled, "Disabled", btnClear, brdSolid, "#FFFFFF", "#BCBCBC", "#808080"},
    };
    // Outline paints no fill while normal or disabled, yet keeps the accent as its button colour.
    // Here hot and selected share the lighter accent and pressed takes the plain one.
    const QList<Row> outline = {
        {S::Normal, "Normal", btnClear, brdSolid, "#3D84DD", "#3D84DD", "#000000"},
        {S::Pressed, "Pressed", btnSolid, brdSolid, "#3D84DD", "#3D84DD", "#FFFFFF"},
        {S::Selected, "Selected", btnSolid, brdSolid, "#5090E0", "#3D84DD", "#FFFFFF"},
        {S::Hot, "Hot", btnSolid, brdSolid, "#5090E0", "#3D84DD", "#FFFFFF"},
        {S::Disabled, "Disabled", btnClear, brdSolid, "#3D84DD", "#D7D7D7", "#B3B3B3"},
    };
    // Names are matched without regard to case; unlisted ones get "Normal".
    const QList<QPair<QString, const QList<Row> *>> appearances = {
        {"Normal", &normal},   {"Header", &header}, {"Outline", &outline}, {"header", &header},
        {"OUTLINE", &outline}, {"Fancy", &normal},  {"", &normal},
    };
    // Seven spellings times five states give 35 rows. The spelling is part of the row name, so
    // "Header/Hot" and "header/Hot" stay apart, and the empty name is shown as "(none)".
    for (const auto &[appearance, rows] : appearances) {
        for (const Row &r : *rows) {
            QTest::addRow("%s/%s", qPrintable(appearance.isEmpty() ? "(none)" : appearance), r.name)
                << appearance << r.state << int(r.fill) << int(r.border) << Web(r.button)
                << Web(r.borderColour) << Web(r.font);
        }
    }
}

void TestTheme::appearanceStates()
{
    QFETCH(QString, appearance);
    QFETCH(TButtonState, state);
    QFETCH(int, fill);
    QFETCH(int, border);
    QFETCH(QColor, button);
    QFETCH(QColor, borderColour);
    QFETCH(QColor, font);

    QString usedAppearance;
    // The zero is the modal result, which matters only when a name has to be replaced by the
    // family's default.
    const TButtonStateStyles styles =
        StyledButtonFamilies::Resolve(QStringLiteral("Vantorel"), QStringLiteral("Primary"),
                                      appearance, 0, nullptr, nullptr, &usedAppearance);
    const TStyledButtonAttributes &a = styles.forState(state);
    QCOMPARE(int(a.ButtonDrawStyle), fill);
    QCOMPARE(int(a.BorderDrawStyle), border);
    QCOMPARE(ToQColor(a.ButtonColor), button);
    QCOMPARE(ToQColor(a.BorderColor), borderColour);
    QCOMPARE(ToQColor(a.FontColor), font);
    // Common to every state of every appearance.
    QCOMPARE(a.DrawType, btRoundRect);
    // Width 0 does not mean that the border is missing: with a solid border style it is drawn as a
    // hairline, which buttonPaintsItsState finds on the button's first column. Whether there is a
    // border is decided by BorderDrawStyle.
    QCOMPARE(a.BorderWidth, 0);
    QCOMPARE(a.FontStyle, TFontStyles());

    // The family's own update, called directly, agrees for every name (unlisted ones included).
    TButtonStateStyles direct;
    // The sets start out default-constructed, as the resolved ones must, because the comparison
    // below covers the complete attribute set and not just the colours checked above.
    TVantorelButtonStyles().UpdateAttributes({}, {}, appearance, direct.Normal, direct.Pressed,
                                             direct.Selected, direct.Hot, direct.Disabled);
    QVERIFY(direct.forState(state) == a);
}

void TestTheme::unsetAttributesComeFromAFreshSet()
{
    // Radius and corners are not the family's: every state carries the fresh set's values,
    // even when the sets handed in held something else.
    const TStyledButtonAttributes fresh;
    // Normal and Hot get deliberately different radii. After the update Hot must hold 1, taken
    // from Normal, and not its own 17, so the family derives the other four states from Normal and
    // overwrites what they held.
    TButtonStateStyles sets;
    sets.Normal.Radius = 1;
    sets.Normal.RoundedCorners = rcTopLeft;
    sets.Hot.Radius = 17;
    TVantorelButtonStyles().UpdateAttributes("Vantorel", "Primary", "Outline", sets.Normal,
                                             sets.Pressed, sets.Selected, sets.Hot, sets.Disabled);
    for (TButtonState s : {TButtonState::Pressed, TButtonState::Selected, TButtonState::Hot,
                           TButtonState::Disabled}) {
        QCOMPARE(sets.forState(s).Radius, sets.Normal.Radius);
        QCOMPARE(sets.forState(s).RoundedCorners, sets.Normal.RoundedCorners);
    }
    // Handed-in Normal values the family does not set stay (the caller starts from a fresh set).
    QCOMPARE(sets.Normal.Radius, 1);

    const TButtonStateStyles resolved = StyledButtonFamilies::Resolve("Vantorel", "Primary", "");
    // Resolve hands the family untouched sets, so attributes the family leaves alone end up with
    // their defaults in the derived states as well.
    QCOMPARE(resolved.Hot.Radius, fresh.Radius);
    QCOMPARE(resolved.Disabled.RoundedCorners, fresh.RoundedCorners);
}

void TestTheme::registryLooksUpAndFallsBack()
{
    QVERIFY(StyledButtonFamilies::FamilyNames().contains("Vantorel"));
    // The lookup ignores case, while GetFamilyName returns the registered spelling.
    IStyledButtonAttributes *vantorel = StyledButtonFamilies::Family("vantorel");
    QVERIFY(vantorel);
    QCOMPARE(vantorel->GetFamilyName(), QStringLiteral("Vantorel"));
    QCOMPARE(vantorel->GetButtonClasses(), QStringList{"Primary"});
    QCOMPARE(vantorel->GetButtonAppearances(), (QStringList{"Normal", "Header", "Outline"}));
    // This family gives the same default pair whatever the modal result, in contrast to the
    // recording family below.
    for (int modal : {0, 1, 2, 7}) {
        QString cls, app;
        vantorel->GetStyleByModalResult(modal, cls, app);
        QCOMPARE(cls, QStringLiteral("Primary"));
        QCOMPARE(app, QStringLiteral("Normal"));
    }
    QVERIFY(!StyledButtonFamilies::Family("NoSuchFamily"));

    // An unknown family falls back to the default family and its default pair.
    QString family, cls, app;
    // The fallback is made name by name. "Huge" is not a class of the default family and becomes
    // "Primary", but "Outline" is one of its appearances and therefore survives the change of
    // family.
    StyledButtonFamilies::Resolve("NoSuchFamily", "Huge", "Outline", 0, &family, &cls, &app);
    QCOMPARE(family, QStringLiteral("Vantorel"));
    QCOMPARE(cls, QStringLiteral("Primary"));
    QCOMPARE(app, QStringLiteral("Outline"));

    // A registered family gets only listed names; unlisted ones are replaced by its default
    // pair (by modal result) before its update runs. Listed names pass as written.
    auto recorder = std::make_shared<TRecordingFamily>();
    // The registry is shared by the process and nothing here takes the recorder out again, so the
    // tests that follow run with it present. Their fallback for unknown families must still lead
    // to "Vantorel", as buttonStatePrecedence checks.
    StyledButtonFamilies::RegisterFamily(recorder);
    QCOMPARE(StyledButtonFamilies::Family("RECORDER"), recorder.get());
    auto styles = StyledButtonFamilies::Resolve("Recorder", "loud", "flat");
    // "loud" matches the listed "Loud" without regard to case, and the family receives the
    // caller's spelling. A family therefore has to compare names without regard to case itself.
    QCOMPARE(recorder->lastClass, QStringLiteral("loud"));
    QCOMPARE(recorder->lastAppearance, QStringLiteral("flat"));
    QCOMPARE(styles.Normal.ButtonColor, RGBColor(1, 2, 3));
    // Neither name is listed, so both are replaced. The modal result 1 selects "Loud"; with 0 the
    // recorder would have answered "Plain".
    StyledButtonFamilies::Resolve("Recorder", "Quiet", "Shiny", 1);
    QCOMPARE(recorder->lastClass, QStringLiteral("Loud"));
    QCOMPARE(recorder->lastAppearance, QStringLiteral("Raised"));
    // The program's family is still there beside it.
    QVERIFY(StyledButtonFamilies::Family("Vantorel"));
}

void TestTheme::buttonPaintsItsState_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("edge");

    // The button sits on a magenta parent so that "no fill" shows as magenta.
    const QColor parent = Web("#FF00FF");
    QTest::newRow("Normal/normal") << "Normal"
                                   << "normal" << Web("#3D84DD") << Web("#3D84DD");
    QTest::newRow("Normal/checked") << "Normal"
                                    << "checked" << Web("#3D84DD") << Web("#3D84DD");
    QTest::newRow("Normal/disabled") << "Normal"
                                     << "disabled" << Web("#FFFFFF") << Web("#C0C0C0");
    // An unfilled button must let its parent through, so the expected centre is the parent's
    // magenta while the edge still shows the border colour.
    QTest::newRow("Outline/normal") << "Outline"
                                    << "normal" << parent << Web("#3D84DD");
    QTest::newRow("Outline/checked") << "Outline"
                                     << "checked" << Web("#5090E0") << Web("#3D84DD");
    QTest::newRow("Outline/pressed") << "Outline"
                                     << "pressed" << Web("#3D84DD") << Web("#3D84DD");
    QTest::newRow("Outline/disabled") << "Outline"
                                      << "disabled" << parent << Web("#D7D7D7");
    QTest::newRow("Header/normal") << "Header"
                                   << "normal" << parent << Web("#000000");
    // Selected header tabs drop their border: the edge shows the fill.
    QTest::newRow("Header/checked") << "Header"
                                    << "checked" << Web("#5090E0") << Web("#5090E0");
    QTest::newRow("Header/disabled") << "Header"
                                     << "disabled" << parent << Web("#BCBCBC");
}

void TestTheme::buttonPaintsItsState()
{
    QFETCH(QString, appearance);
    QFETCH(QString, state);
    QFETCH(QColor, fill);
    QFETCH(QColor, edge);

    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Web("#FF00FF"));
    parent.setPalette(pal);
    parent.resize(140, 60);
    // No caption is set, so no letters can cover the centre pixel and it shows the bare fill.
    auto *button = new TStyledButton(&parent);
    button->setButtonStyle("Vantorel", "Primary", appearance);
    button->setGeometry(10, 10, 120, 35);
    button->setCheckable(true);
    // The state is reached through the ordinary button setters, so the row also covers the step
    // from widget state to draw state. "normal" matches no branch and leaves the button as
    // created.
    if (state == "checked")
        button->setChecked(true);
    else if (state == "pressed")
        button->setDown(true);
    else if (state == "disabled")
        button->setEnabled(false);

    const QImage image = parent.grab().toImage();
    // For the geometry (10, 10, 120, 35) the centre is (69, 27) in the parent's coordinates, which
    // are those of the grabbed image. The edge is sampled at x = 10 in the same row, well away
    // from the rounded corners.
    const QPoint centre = button->geometry().center();
    QCOMPARE(image.pixelColor(centre), fill);
    // The middle of the left edge: a hairline border lies exactly on the first column.
    QCOMPARE(image.pixelColor(button->x(), centre.y()), edge);
    // Outside the button the parent shows.
    QCOMPARE(image.pixelColor(2, 2), Web("#FF00FF"));
}

// The conditions are piled on one button without undoing the earlier ones, so each comparison
// shows that the newest outranks those before it: disabled over pressed, pressed over checked,
// checked over normal.
void TestTheme::buttonStatePrecedence()
{
    TStyledButton button;
    button.setCheckable(true);
    QCOMPARE(button.drawState(), TButtonState::Normal);
    button.setChecked(true);
    QCOMPARE(button.drawState(), TButtonState::Selected);
    button.setDown(true);
    QCOMPARE(button.drawState(), TButtonState::Pressed);
    button.setEnabled(false);
    QCOMPARE(button.drawState(), TButtonState::Disabled);

    // Unknown names draw like the defaults, while the button keeps what it was given.
    button.setButtonStyle("Nowhere", "Nothing", "Outline");
    // The button stores the requested names and resolves them separately, so reading a style name
    // back does not tell which family is really drawn.
    QCOMPARE(button.styleFamily(), QStringLiteral("Nowhere"));
    QVERIFY(button.stateStyles().Normal ==
            StyledButtonFamilies::Resolve("Vantorel", "Primary", "Outline").Normal);
}

void TestTheme::buttonHotUnderMouse()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new TStyledButton(&window);
    button->setButtonStyle("Vantorel", "Primary", "Outline");
    button->setGeometry(20, 20, 100, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The pointer may start anywhere, even over the button, so it is first parked on a free spot
    // of the window. Without this the change to Hot might not be seen as a change.
    QTest::mouseMove(&window, QPoint(5, 5));
    QTRY_COMPARE(button->drawState(), TButtonState::Normal);
    QTest::mouseMove(button, QPoint(50, 20));
    // Enter and leave events reach the button through the event loop, so the state is polled
    // instead of being read once.
    QTRY_COMPARE(button->drawState(), TButtonState::Hot);
    QTRY_COMPARE(button->grab().toImage().pixelColor(50, 20), Web("#5090E0"));
    QTest::mouseMove(&window, QPoint(5, 5));
    QTRY_COMPARE(button->drawState(), TButtonState::Normal);
}

void TestTheme::toolBarLaysOutAndIsExclusive()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *bar = new TStyledToolBar;
    layout->addWidget(bar);
    TStyledButton *home = bar->addButton("Home", "BtnHome");
    TStyledButton *config = bar->addButton("Config", "BtnConfig");
    TStyledButton *donate = bar->addButton("Donate", "BtnDonate");
    // Hidden explicitly before the window is shown; showing the window does not bring back a child
    // that was hidden this way.
    donate->hide();
    home->setChecked(true);
    // Less the two margins of 10, the bar is 289 by 30. That leaves room for the indent and all
    // three buttons: 10 + 3 * 70 = 220.
    window.resize(309, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(bar->buttons(), (QList<TStyledButton *>{home, config, donate}));
    QCOMPARE(home->parentWidget(), bar);
    QCOMPARE(home->objectName(), QStringLiteral("BtnHome"));
    // The first button starts after the indent of 10, and each visible one follows 70 further on
    // without a gap: 10, 80 and, once it is shown, 150.
    QCOMPARE(home->geometry(), QRect(10, 0, 70, 30));
    QCOMPARE(config->geometry(), QRect(80, 0, 70, 30));
    QVERIFY(home->isCheckable() && config->isCheckable());
    // Only visible buttons count towards the size: 10 + 2 * 70 = 150, although buttons() still
    // lists all three.
    QCOMPARE(bar->sizeHint(), QSize(10 + 2 * 70, 30));

    QSignalSpy configClicks(config, &QAbstractButton::clicked);
    QTest::mouseClick(config, Qt::LeftButton);
    QCOMPARE(configClicks.count(), 1);
    QVERIFY(config->isChecked());
    QVERIFY(!home->isChecked());
    // A checked tab stays checked when clicked again.
    QTest::mouseClick(config, Qt::LeftButton);
    QVERIFY(config->isChecked());
    QVERIFY(!home->isChecked());
    // Checking from code releases the sibling too.
    home->setChecked(true);
    QVERIFY(!config->isChecked());

    // The hidden button takes no room; shown, it follows the others.
    donate->show();
    QTRY_COMPARE(donate->geometry(), QRect(150, 0, 70, 30));
}

void TestTheme::toolBarPassesStyleToButtons()
{
    // One button is added before the settings are changed and one after, so the loop shows that
    // the bar both updates existing buttons and applies the current settings to new ones.
    TStyledToolBar bar;
    TStyledButton *first = bar.addButton("처음화면");
    bar.setButtonStyle("Vantorel", "", "Header");
    bar.setStyleRadius(4);
    bar.setButtonSize(80, 28);
    bar.setIndent(6);
    TStyledButton *second = bar.addButton("환경설정");
    for (TStyledButton *button : {first, second}) {
        QCOMPARE(button->styleAppearance(), QStringLiteral("Header"));
        QCOMPARE(button->styleRadius(), 4);
        QCOMPARE(button->size(), QSize(80, 28));
        QCOMPARE(ToQColor(button->stateStyles().Selected.ButtonColor), Web("#5090E0"));
        // The radius set on the bar must also show up in the resolved styles, since those are what
        // the button draws with; the appearance alone would give the family's default radius.
        QCOMPARE(button->stateStyles().Selected.Radius, 4);
        QCOMPARE(button->stateStyles().Selected.BorderDrawStyle, brdClear);
    }
    QCOMPARE(bar.sizeHint(), QSize(6 + 2 * 80, 28));

    // Without captions the button is drawn as a bare shape: nothing but fill inside it.
    first->setChecked(true);
    first->setText("WWWWWWW");
    // Counts the pixels that differ from the selected header fill. The margin of 5 pixels keeps
    // the rounded corners of radius 4 out of the count, so what remains must be caption. The
    // button has to be checked for this fill to apply.
    auto textPixels = [&] {
        const QImage image = first->grab().toImage();
        int count = 0;
        for (int y = 5; y < image.height() - 5; ++y)
            for (int x = 5; x < image.width() - 5; ++x)
                if (image.pixelColor(x, y) != Web("#5090E0"))
                    ++count;
        return count;
    };
    QVERIFY(textPixels() > 0);
    bar.setShowCaptions(false);
    QVERIFY(!first->showCaption());
    QCOMPARE(textPixels(), 0);
}

void TestTheme::activityIndicatorAnimates()
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    window.resize(60, 60);
    auto *indicator = new TActivityIndicator(&window);
    indicator->move(10, 10);
    QCOMPARE(indicator->size(), QSize(24, 24));
    QVERIFY(!indicator->isAnimating());

    // Grabs the complete window and not just the indicator, so that anything painted over the
    // white background is counted. The window does not need to be shown for this.
    auto nonWhitePixels = [&] {
        const QImage image = window.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    ++count;
        return count;
    };
    // Idle: nothing drawn over what lies beneath.
    QCOMPARE(nonWhitePixels(), 0);

    // A short delay keeps the test quick. The frame advances only while the event loop runs, which
    // the polling below takes care of.
    indicator->setFrameDelay(10);
    indicator->startAnimation();
    QVERIFY(indicator->isAnimating());
    QVERIFY(nonWhitePixels() > 20);
    const int first = indicator->frame();
    QTRY_VERIFY(indicator->frame() != first);

    indicator->stopAnimation();
    QVERIFY(!indicator->isAnimating());
    const int stopped = indicator->frame();
    // Five frame delays long, enough for a timer still running to move the frame on.
    QTest::qWait(50);
    QCOMPARE(indicator->frame(), stopped);
    QCOMPARE(nonWhitePixels(), 0);
}

void TestTheme::stripFollowsActivationEvents()
{
    TColumnWindow w;
    // The layout already exists when the helper is made, so the strip is inserted as its first
    // item and pushes the header down. stripWithoutLayoutFollowsWidth covers a window that has no
    // layout.
    auto *helper = new TThemeHelper(&w.window);
    QCOMPARE(helper->parent(), &w.window);
    TAccentStrip *strip = helper->strip();
    QCOMPARE(strip->parentWidget(), &w.window);
    QCOMPARE(w.window.layout()->itemAt(0)->widget(), strip);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    // The strip takes the top two pixels across the whole width; the header follows it.
    QCOMPARE(strip->geometry(), QRect(0, 0, 200, 2));
    QCOMPARE(w.header->y(), 2);

    const QColor accent = Web("#3D84DD");
    const QColor grey = w.window.palette().color(QPalette::Disabled, QPalette::WindowText);
    // Guards the rest of the test: were the palette's grey equal to the accent, the colour changes
    // below would prove nothing.
    QVERIFY(grey != accent);
    // Grabs through the window and samples the lower of the strip's two rows at mid width, so it
    // sees what is really on screen and not just the brush the strip reports.
    auto topPixel = [&] { return w.window.grab(QRect(0, 0, 200, 2)).toImage().pixelColor(100, 1); };

    QVERIFY(helper->isActive());
    QCOMPARE(strip->brushColor(), accent);
    QCOMPARE(topPixel(), accent);

    QEvent deactivate(QEvent::WindowDeactivate);
    // Sending the event directly makes the test independent of the window system. The helper's
    // flag changes at once, but the strip's colour follows later, hence the plain check for one
    // and the polling for the other.
    QCoreApplication::sendEvent(&w.window, &deactivate);
    QVERIFY(!helper->isActive());
    QTRY_COMPARE(strip->brushColor(), grey);
    QCOMPARE(strip->penColor(), grey);
    QCOMPARE(topPixel(), grey);

    // The grey is the palette's, read again when the palette changes.
    QPalette palette = w.window.palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Web("#A01010"));
    w.window.setPalette(palette);
    QTRY_COMPARE(strip->brushColor(), Web("#A01010"));
    QCOMPARE(topPixel(), Web("#A01010"));

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w.window, &activate);
    QTRY_COMPARE(strip->brushColor(), accent);
    QCOMPARE(topPixel(), accent);
}

// The same behaviour as above, but with the window system moving the activation between two
// windows. The second window has no helper; it is there to take the activation away from the
// first.
void TestTheme::stripFollowsRealActivation()
{
    TColumnWindow first;
    TColumnWindow second;
    auto *helper = new TThemeHelper(&first.window);
    first.window.show();
    second.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first.window));
    QVERIFY(QTest::qWaitForWindowExposed(&second.window));

    const QColor accent = Web("#3D84DD");
    const QColor grey = first.window.palette().color(QPalette::Disabled, QPalette::WindowText);

    first.window.activateWindow();
    QTRY_VERIFY(first.window.isActiveWindow());
    QTRY_COMPARE(helper->strip()->brushColor(), accent);

    second.window.activateWindow();
    QTRY_VERIFY(second.window.isActiveWindow());
    QTRY_COMPARE(helper->strip()->brushColor(), grey);
    QVERIFY(!helper->isActive());

    first.window.activateWindow();
    QTRY_COMPARE(helper->strip()->brushColor(), accent);
}

void TestTheme::windowHandlesActivationFirst()
{
    TRecordingWindow window;
    window.resize(100, 60);
    window.helper = new TThemeHelper(&window);
    const QColor accent = Web("#3D84DD");

    QEvent deactivate(QEvent::WindowDeactivate);
    // The window is not shown, so these two events are the activation traffic the recorder is
    // expected to see: one counted in event() and one recorded in changeEvent().
    QCoreApplication::sendEvent(&window, &deactivate);
    QEvent change(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&window, &change);
    // The window got both events itself, and its own handler ran before the strip changed.
    QCOMPARE(window.activationEvents, 1);
    QCOMPARE(window.colourSeenInOwnHandler, QList<QColor>{accent});
    QTRY_VERIFY(window.helper->strip()->brushColor() != accent);
}

void TestTheme::stripHiddenWithoutBorder_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::newRow("with border") << false;
    QTest::newRow("without border") << true;
}

void TestTheme::stripHiddenWithoutBorder()
{
    QFETCH(bool, frameless);
    TColumnWindow w(frameless ? Qt::FramelessWindowHint : Qt::WindowFlags());
    auto *helper = new TThemeHelper(&w.window);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // isHidden() tells whether the strip itself was hidden, independent of its window being
    // visible, so it stays meaningful while the window is hidden and shown again.
    QCOMPARE(helper->strip()->isHidden(), frameless);
    // A hidden strip takes no room.
    QTRY_COMPARE(w.header->y(), frameless ? 0 : 2);

    // Re-evaluated when the border changes and the window is shown again.
    w.window.setWindowFlags(frameless ? Qt::WindowFlags() : Qt::FramelessWindowHint);
    w.window.show();
    QTRY_COMPARE(helper->strip()->isHidden(), !frameless);
}

void TestTheme::stripWithoutLayoutFollowsWidth()
{
    QWidget window;
    window.resize(150, 80);
    auto *child = new QLabel("content", &window);
    // The label covers the window's top rows on purpose. Without a layout nothing moves it out of
    // the way, so the strip has to lie above it in stacking order to be seen.
    child->setGeometry(0, 0, 150, 40);
    auto *helper = new TThemeHelper(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(helper->strip()->geometry(), QRect(0, 0, 150, 2));
    window.resize(260, 80);
    QTRY_COMPARE(helper->strip()->geometry(), QRect(0, 0, 260, 2));
    // Drawn above the window's other content.
    QCOMPARE(window.grab(QRect(0, 0, 260, 2)).toImage().pixelColor(50, 0), Web("#3D84DD"));
}

void TestTheme::ownerMustBeAWindow_data()
{
    QTest::addColumn<bool>("nullOwner");
    QTest::newRow("no owner") << true;
    QTest::newRow("child widget") << false;
}

void TestTheme::ownerMustBeAWindow()
{
    QFETCH(bool, nullOwner);
    QWidget window;
    auto *child = new QWidget(&window);
    QWidget *owner = nullOwner ? nullptr : child;
    try {
        // Created on the stack because construction is expected to throw. QFAIL leaves the test
        // function, so the checks after the handler run only when the exception was thrown.
        TThemeHelper helper(owner);
        QFAIL("no exception");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("TThemeHelper Owner must be a TForm"));
    }
    // Nothing was created in the would-be owner or its window.
    QCOMPARE(child->children().size(), 0);
    // The single object found is the child made above. A strip or helper left behind by the failed
    // construction would raise the count.
    QCOMPARE(window.findChildren<QObject *>().size(), 1);
}

void TestTheme::helperGoneLeavesWindowAlone()
{
    TColumnWindow w;
    auto *helper = new TThemeHelper(&w.window);
    // A guarded pointer turns null when its object is destroyed, so it shows that deleting the
    // helper did not take the strip along.
    QPointer<TAccentStrip> strip = helper->strip();
    delete helper;
    // The strip belongs to the window; it no longer follows activation.
    QVERIFY(strip);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w.window, &deactivate);
    // Gives any queued recolouring a chance to run; without it the accent could still be there
    // merely because the change was waiting.
    QCoreApplication::processEvents();
    QCOMPARE(strip->brushColor(), Web("#3D84DD"));
}

// The rows 17762 and 17763 fix the boundary: the first build that wants the dark title bar is
// included. Zero must give false as well.
void TestTheme::darkTitleBarThreshold_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("17134") << 17134 << false;
    QTest::newRow("17762") << 17762 << false;
    QTest::newRow("17763") << 17763 << true;
    QTest::newRow("22631") << 22631 << true;
}

void TestTheme::darkTitleBarThreshold()
{
    QFETCH(int, build);
    QFETCH(bool, wanted);
    QCOMPARE(WantsDarkTitleBar(build), wanted);
}

void TestTheme::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    // The two ends of the scale: black and white have luminance 0 and 1, so (1 + 0.05) / (0 +
    // 0.05) = 21, and equal colours give 1.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
    // The grey that just passes for body text on white.
    QTest::newRow("#767676") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
}

void TestTheme::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY(qAbs(ContrastRatio(a, b) - ratio) < 0.01);
    // The order of the colours must not matter, so callers need not know which of the two is
    // lighter. The tolerance of 0.01 allows for 4.54 being a rounded figure.
    QVERIFY(qAbs(ContrastRatio(b, a) - ratio) < 0.01);
}

void TestTheme::darkDesktopKeepsEveryTextReadable_data()
{
    QTest::addColumn<int>("card");
    QTest::newRow("Home") << 0;
    QTest::newRow("Config") << 1;
}

// A dark desktop theme hands every window light text on dark panels. This window stays white,
// so every text in it must stay dark: each control's own colours, and the pixels drawn.
void TestTheme::darkDesktopKeepsEveryTextReadable()
{
    QFETCH(int, card);
    InitTranslation();
    // Kept because the palette set below belongs to the application and would otherwise colour
    // every window created after this test.
    const QPalette before = QApplication::palette();
    QPalette dark;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : Qt::white;
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
            dark.setColor(group, role, text);
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
    }
    // Set before the window exists, so that the window and its controls are built under the dark
    // theme as they would be on such a desktop.
    QApplication::setPalette(dark);
    {
        TFrmPictrail window;
        window.FormCreate({QStringLiteral("pictrail")});
        window.LblSummary->setText(QStringLiteral("12 converted, 0 failed"));
        window.LblSummary->show();
        window.PnlMain->setCurrentIndex(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The white of the window shows through every panel.
        const QColor paper = window.palette().color(QPalette::Window);
        QCOMPARE(paper, QColor(Qt::white));
        int checked = 0;
        // The search goes down through all levels, so inner parts such as the line edit of a spin
        // box are examined too. Controls on the card not shown are skipped by isVisibleTo, and
        // styled buttons because they draw with their family's colours and not with the palette.
        for (QWidget *control : window.findChildren<QWidget *>()) {
            if (!control->isVisibleTo(&window) || qobject_cast<TStyledButton *>(control))
                continue;
            const QPalette colours = control->palette();
            QColor ink, ground;
            // Each kind of control is judged by the pair of roles it draws with: entry fields and
            // lists use Text on Base, combo boxes ButtonText on Button, and labels, check boxes
            // and group boxes have no ground of their own, so their text is held against the
            // window's white.
            if (qobject_cast<QLineEdit *>(control) || qobject_cast<QAbstractSpinBox *>(control) ||
                qobject_cast<QAbstractItemView *>(control)) {
                ink = colours.color(QPalette::Text);
                ground = colours.color(QPalette::Base);
            } else if (qobject_cast<QComboBox *>(control)) {
                ink = colours.color(QPalette::ButtonText);
                ground = colours.color(QPalette::Button);
            } else if (qobject_cast<QLabel *>(control) || qobject_cast<QCheckBox *>(control) ||
                       qobject_cast<QRadioButton *>(control) ||
                       qobject_cast<QGroupBox *>(control)) {
                ink = colours.color(control->foregroundRole());
                ground = paper;
            } else {
                continue;
            }
            const QPalette::ColorGroup group =
                control->isEnabled() ? QPalette::Active : QPalette::Disabled;
            if (group == QPalette::Disabled) {
                // Reads the disabled group explicitly and judges it against the window's white,
                // with the lower limit of 2.5. These controls do not add to the number checked.
                ink = colours.color(group, control->foregroundRole());
                // Disabled text is paler, yet still tells itself from its ground.
                QVERIFY2(ContrastRatio(ink, paper) >= 2.5, qPrintable(control->objectName()));
                continue;
            }
            QVERIFY2(ContrastRatio(ink, ground) >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 on %3")
                                    .arg(control->objectName(), ink.name(), ground.name())));
            ++checked;
        }
        // Keeps the test from passing because the loop skipped everything: at least 3 enabled
        // controls must have been judged on card 0 and at least 10 on card 1.
        QVERIFY(checked >= (card == 0 ? 3 : 10));

        // What is drawn: the summary line has dark letters on its white.
        const QImage summary = window.LblSummary->grab().toImage();
        int darkPixels = 0;
        for (int y = 0; y < summary.height(); ++y)
            for (int x = 0; x < summary.width(); ++x)
                darkPixels += qGray(summary.pixel(x, y)) < 100;
        QVERIFY(darkPixels > 20);
        QCOMPARE(QColor(summary.pixel(0, 0)), QColor(Qt::white));
    }
    QApplication::setPalette(before);
}

// The test class with Q_OBJECT is declared in this source file and not in a header, so its
// generated meta-object code has to be included after the class; without it the program does not
// link.
PICTRAIL_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
