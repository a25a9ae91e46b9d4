#pragma once

#include "theme/ButtonStyles.h"

// The program's own button style family: one blue accent, class "Primary", appearances
// "Normal", "Header" (the header tabs) and "Outline" (the Start button).
class TVantorelButtonStyles : public IStyledButtonAttributes
{
public:
    // Plain functions rather than static data, so nothing depends on the order in which static
    // objects of different files are constructed.
    static QString FamilyName();        // "Vantorel"
    static QStringList Classes();       // "Primary"
    static QStringList Appearances();   // "Normal", "Header", "Outline"
    static QString DefaultClass();      // "Primary"
    static QString DefaultAppearance(); // "Normal"

    void UpdateAttributes(const QString &Family, const QString &StyleClass,
                          const QString &Appearance, TStyledButtonAttributes &Normal,
                          TStyledButtonAttributes &Pressed, TStyledButtonAttributes &Selected,
                          TStyledButtonAttributes &Hot, TStyledButtonAttributes &Disabled) override;
    QString GetFamilyName() const override;
    QStringList GetButtonClasses() const override;
    QStringList GetButtonAppearances() const override;
    void GetStyleByModalResult(int ModalResult, QString &StyleClass,
                               QString &StyleAppearance) const override;
};
