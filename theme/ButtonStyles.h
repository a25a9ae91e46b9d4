#pragma once

#include "theme/Colors.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <memory>

// How a styled button looks in one state. A button keeps five of these (see TButtonStateStyles)
// and a style family fills them for a class and an appearance.

enum TStyledButtonDrawType { btRoundRect, btRounded, btRect, btEllipse };
enum TButtonDrawStyle { btnClear, btnSolid };
enum TBorderDrawStyle { brdClear, brdSolid };

enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

enum TRoundedCorner {
    rcTopLeft = 0x1,
    rcTopRight = 0x2,
    rcBottomLeft = 0x4,
    rcBottomRight = 0x8,
    rcAll = 0xF
};
Q_DECLARE_FLAGS(TRoundedCorners, TRoundedCorner)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRoundedCorners)

// Default values are those of a fresh set: what a family leaves alone keeps them.
struct TStyledButtonAttributes
{
    TStyledButtonDrawType DrawType = btRoundRect;
    TButtonDrawStyle ButtonDrawStyle = btnSolid;
    TBorderDrawStyle BorderDrawStyle = brdSolid;
    TColor ButtonColor = RGBColor(240, 240, 240);
    TColor BorderColor = RGBColor(173, 173, 173);
    // Border width in pixels; 0 is a hairline, as thin as the device draws.
    int BorderWidth = 1;
    TColor FontColor = RGBColor(0, 0, 0);
    TFontStyles FontStyle = {};
    int Radius = 6;
    TRoundedCorners RoundedCorners = rcAll;

    bool operator==(const TStyledButtonAttributes &) const = default;
};

enum class TButtonState { Normal, Pressed, Selected, Hot, Disabled };

struct TButtonStateStyles
{
    TStyledButtonAttributes Normal;
    TStyledButtonAttributes Pressed;
    TStyledButtonAttributes Selected;
    TStyledButtonAttributes Hot;
    TStyledButtonAttributes Disabled;

    const TStyledButtonAttributes &forState(TButtonState State) const;
    TStyledButtonAttributes &forState(TButtonState State);
};

// A style family: a named set of classes and appearances, and the attribute sets they give.
class IStyledButtonAttributes
{
public:
    virtual ~IStyledButtonAttributes() = default;

    // Fills the five sets in place for the class and appearance.
    virtual void UpdateAttributes(const QString &Family, const QString &StyleClass,
                                  const QString &Appearance, TStyledButtonAttributes &Normal,
                                  TStyledButtonAttributes &Pressed,
                                  TStyledButtonAttributes &Selected, TStyledButtonAttributes &Hot,
                                  TStyledButtonAttributes &Disabled) = 0;
    virtual QString GetFamilyName() const = 0;
    virtual QStringList GetButtonClasses() const = 0;
    virtual QStringList GetButtonAppearances() const = 0;
    // The class and appearance a button gets when it names none, by its modal result.
    virtual void GetStyleByModalResult(int ModalResult, QString &StyleClass,
                                       QString &StyleAppearance) const = 0;
};

// The registry of style families, by name (compared without regard to ASCII case). The program's
// own family "Vantorel" is registered before anything can look a family up.
namespace StyledButtonFamilies {

// Registers a family under its name; a later family with the same name replaces the earlier one.
// The registry keeps it for the rest of the process.
void RegisterFamily(std::shared_ptr<IStyledButtonAttributes> Family);
// nullptr for an unknown name.
IStyledButtonAttributes *Family(const QString &Name);
QStringList FamilyNames();
// The family buttons use when they name none or an unknown one: "Vantorel".
QString DefaultFamilyName();

// What a button with this family, class and appearance is drawn with. An unknown family is
// replaced by the default family; a class or appearance the family does not list is replaced
// by the family's default pair (a listed name is passed on as written). The names actually used
// are returned through the optional pointers.
TButtonStateStyles Resolve(const QString &Family, const QString &StyleClass,
                           const QString &Appearance, int ModalResult = 0,
                           QString *UsedFamily = nullptr, QString *UsedClass = nullptr,
                           QString *UsedAppearance = nullptr);

} // namespace StyledButtonFamilies
