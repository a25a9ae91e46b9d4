/*
 * Turns an appearance name into the colours and draw styles of a button's five states.
 * UpdateAttributes asks RowsFor for a set of rows, applies the first to Normal, copies Normal over
 * the other four states and then applies each state's own row. The name lists and defaults come
 * from static functions, which the virtual getters forward to. No state is kept between calls.
 */
#include "theme/VantorelButtonStyles.h"

namespace {

// Rows are filled by position in RowsFor, so reordering these fields, three of which are TColor,
// would silently swap colours.
struct TRow
{
    TButtonDrawStyle Fill;
    TBorderDrawStyle Border;
    TColor Button;
    TColor BorderColor;
    TColor Font;
};

// Only the attributes a row names change; radius, corners and the rest stay as in Normal.
void Apply(TStyledButtonAttributes &Set, const TRow &Row)
{
    // Draw type, border width and font style are the same for every row, so they are set here and
    // not in the table.
    Set.DrawType = btRoundRect;
    Set.ButtonDrawStyle = Row.Fill;
    Set.BorderDrawStyle = Row.Border;
    Set.ButtonColor = Row.Button;
    Set.BorderColor = Row.BorderColor;
    Set.BorderWidth = 0;
    Set.FontColor = Row.Font;
    Set.FontStyle = {};
}

// The field order must match the order of the braced rows in RowsFor.
struct TAppearanceRows
{
    TRow Normal, Pressed, Selected, Hot, Disabled;
};

TAppearanceRows RowsFor(const QString &Appearance)
{
    using namespace Palette;
    const TColor accent10 = AccentLight10();
    if (Appearance.compare(QLatin1String("Header"), Qt::CaseInsensitive) == 0) {
        // Unfilled tab with black text; filled and borderless when pressed, hot or selected.
        return {{btnClear, brdSolid, White, Black, Black},
                {btnSolid, brdClear, Accent, Accent, White},
                {btnSolid, brdClear, accent10, Accent, White},
                {btnSolid, brdClear, Accent, Accent, White},
                {btnClear, brdSolid, White, Grey50Border(), Grey50Text()}};
    }
    // Pressed alone uses the full accent here, so it differs from hot; under "Header" those two
    // rows are identical.
    if (Appearance.compare(QLatin1String("Outline"), Qt::CaseInsensitive) == 0) {
        return {{btnClear, brdSolid, Accent, Accent, Black},
                {btnSolid, brdSolid, Accent, Accent, White},
                {btnSolid, brdSolid, accent10, Accent, White},
                {btnSolid, brdSolid, accent10, Accent, White},
                {btnClear, brdSolid, Accent, Grey70Border(), Grey70Text()}};
    }
    // "Normal" and anything else: always filled.
    return {{btnSolid, brdSolid, Accent, Accent, White},
            {btnSolid, brdSolid, Accent, Accent, White},
            {btnSolid, brdSolid, Accent, Accent, White},
            {btnSolid, brdSolid, accent10, Accent, White},
            {btnSolid, brdSolid, White, Silver, Silver}};
}

} // namespace

QString TVantorelButtonStyles::FamilyName()
{
    return QStringLiteral("Vantorel");
}
QStringList TVantorelButtonStyles::Classes()
{
    return {QStringLiteral("Primary")};
}
// A name added here also needs a branch in RowsFor, or it gets the "Normal" colours.
QStringList TVantorelButtonStyles::Appearances()
{
    return {QStringLiteral("Normal"), QStringLiteral("Header"), QStringLiteral("Outline")};
}
QString TVantorelButtonStyles::DefaultClass()
{
    return QStringLiteral("Primary");
}
QString TVantorelButtonStyles::DefaultAppearance()
{
    return QStringLiteral("Normal");
}

void TVantorelButtonStyles::UpdateAttributes(
    const QString &, const QString &, const QString &Appearance, TStyledButtonAttributes &Normal,
    TStyledButtonAttributes &Pressed, TStyledButtonAttributes &Selected,
    TStyledButtonAttributes &Hot, TStyledButtonAttributes &Disabled)
{
    const TAppearanceRows rows = RowsFor(Appearance);
    Apply(Normal, rows.Normal);
    // These copies must come after Normal is complete and before the other rows are applied; they
    // discard whatever the caller had in the four states.
    Pressed = Normal;
    Selected = Normal;
    Hot = Normal;
    Disabled = Normal;
    Apply(Pressed, rows.Pressed);
    Apply(Selected, rows.Selected);
    Apply(Hot, rows.Hot);
    Apply(Disabled, rows.Disabled);
}

QString TVantorelButtonStyles::GetFamilyName() const
{
    return FamilyName();
}
QStringList TVantorelButtonStyles::GetButtonClasses() const
{
    return Classes();
}
QStringList TVantorelButtonStyles::GetButtonAppearances() const
{
    return Appearances();
}

// The modal result is ignored, so every value yields "Primary" and "Normal".
void TVantorelButtonStyles::GetStyleByModalResult(int, QString &StyleClass,
                                                  QString &StyleAppearance) const
{
    StyleClass = DefaultClass();
    StyleAppearance = DefaultAppearance();
}
