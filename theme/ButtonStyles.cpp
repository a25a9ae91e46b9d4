/*
 * Keeps a registry of button style families and turns a family, class and appearance name into one
 * set of attributes per button state. Resolve() looks the family up, replaces names it cannot use
 * with defaults, and lets the family fill in the styles. Look-ups and registrations share one
 * registry, built on first use, and family names are matched without regard to case.
 */
#include "theme/ButtonStyles.h"

#include "theme/VantorelButtonStyles.h"

#include <utility>
#include <vector>

const TStyledButtonAttributes &TButtonStateStyles::forState(TButtonState State) const
{
    switch (State) {
    case TButtonState::Pressed:
        return Pressed;
    case TButtonState::Selected:
        return Selected;
    case TButtonState::Hot:
        return Hot;
    case TButtonState::Disabled:
        return Disabled;
    case TButtonState::Normal:
        break;
    }
    // Normal also serves any value outside the listed states, so the caller gets a valid reference
    // in every case.
    return Normal;
}

TStyledButtonAttributes &TButtonStateStyles::forState(TButtonState State)
{
    // std::as_const selects the const overload; without it this function would call itself
    // forever. Casting the const away again is valid because this object is not const here.
    return const_cast<TStyledButtonAttributes &>(std::as_const(*this).forState(State));
}

namespace {

struct TRegistry
{
    std::vector<std::shared_ptr<IStyledButtonAttributes>> Families;

    TRegistry()
    {
        // The program's own family is there from the first look-up on, before any button can
        // ask for it; a static registration object in a static library could be dropped by the
        // linker.
        Families.push_back(std::make_shared<TVantorelButtonStyles>());
    }

    // The result points into the vector, so use it before anything is added to Families, as growth
    // can move the elements.
    std::shared_ptr<IStyledButtonAttributes> *find(const QString &Name)
    {
        for (auto &family : Families)
            if (family->GetFamilyName().compare(Name, Qt::CaseInsensitive) == 0)
                return &family;
        return nullptr;
    }
};

TRegistry &Registry()
{
    static TRegistry registry;
    return registry;
}

QString ListedName(const QStringList &List, const QString &Name)
{
    for (const QString &listed : List)
        if (listed.compare(Name, Qt::CaseInsensitive) == 0)
            return Name;
    return {};
}

} // namespace

namespace StyledButtonFamilies {

void RegisterFamily(std::shared_ptr<IStyledButtonAttributes> Family)
{
    if (!Family)
        return;
    TRegistry &registry = Registry();
    // A family with a known name replaces the earlier one in place, keeping its position in
    // FamilyNames().
    if (auto *existing = registry.find(Family->GetFamilyName()))
        *existing = std::move(Family);
    else
        registry.Families.push_back(std::move(Family));
}

// The registry keeps ownership. Replacing the family can destroy the object, so don't hold the
// pointer across a RegisterFamily() call.
IStyledButtonAttributes *Family(const QString &Name)
{
    auto *found = Registry().find(Name);
    return found ? found->get() : nullptr;
}

QStringList FamilyNames()
{
    QStringList names;
    for (const auto &family : Registry().Families)
        names << family->GetFamilyName();
    return names;
}

QString DefaultFamilyName()
{
    return TVantorelButtonStyles::FamilyName();
}

TButtonStateStyles Resolve(const QString &FamilyName, const QString &StyleClass,
                           const QString &Appearance, int ModalResult, QString *UsedFamily,
                           QString *UsedClass, QString *UsedAppearance)
{
    IStyledButtonAttributes *family = Family(FamilyName);
    if (!family)
        family = Family(DefaultFamilyName());

    TButtonStateStyles styles;
    QString familyName, styleClass, appearance;
    if (family) {
        familyName = family->GetFamilyName();
        QString defaultClass, defaultAppearance;
        // The modal result supplies only the fallbacks: a class or appearance that the family
        // lists takes precedence, each decided separately.
        family->GetStyleByModalResult(ModalResult, defaultClass, defaultAppearance);
        styleClass = ListedName(family->GetButtonClasses(), StyleClass);
        if (styleClass.isEmpty())
            styleClass = defaultClass;
        appearance = ListedName(family->GetButtonAppearances(), Appearance);
        if (appearance.isEmpty())
            appearance = defaultAppearance;
        family->UpdateAttributes(familyName, styleClass, appearance, styles.Normal, styles.Pressed,
                                 styles.Selected, styles.Hot, styles.Disabled);
    }
    // The reported names are those used after fallback, and stay empty if no family was found;
    // callers may pass null for any they don't need.
    if (UsedFamily)
        *UsedFamily = familyName;
    if (UsedClass)
        *UsedClass = styleClass;
    if (UsedAppearance)
        *UsedAppearance = appearance;
    return styles;
}

} // namespace StyledButtonFamilies
