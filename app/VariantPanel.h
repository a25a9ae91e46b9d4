#pragma once

#include "convert/output/ConversionSettings.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TFrmPictrail;

// One variant's text typed and checked as it is typed: ParseVariant reads it, VariantProblem
// holds it against the options of the run it would join. OK stays disabled while either refuses
// it, and the reason stands under the field; a variant that reads shows what it makes.
class VariantDialog : public QDialog
{
    Q_OBJECT
public:
    VariantDialog(const ConversionSettings &Run, const QString &Text, QWidget *Parent);

    // The variant as typed; only meaningful while OK is enabled.
    OutputVariant variant() const { return m_variant; }
    // Why the text cannot be a variant of the run; empty when it can.
    QString problem() const { return m_problem; }

    QLabel *LblVariantPrompt = nullptr;
    QLineEdit *EditVariant = nullptr;
    QLabel *LblVariantCheck = nullptr;
    QLabel *LblVariantKeys = nullptr;
    QDialogButtonBox *Buttons = nullptr;

private:
    void check();

    ConversionSettings m_run;
    OutputVariant m_variant;
    QString m_problem;
};

// The variants in force, on the Config card under the name template: each one's label ("WEBP,
// long edge 1600 → {name}-1600w") with Add…, Edit… and Remove. They are a window option like
// the others (SavedKey::Variants), stored the moment they change, so they survive a restart and
// `pictrail-cli --settings` runs them too; a preset chosen brings its own. None: one output per
// file, as the options above make it.
class VariantPanel : public QObject
{
    Q_OBJECT
public:
    explicit VariantPanel(TFrmPictrail *Window);

    QList<OutputVariant> variants() const { return m_variants; }
    // Shows the stored variants (LoadSettings); nothing is stored back.
    void load(const QList<OutputVariant> &Variants);
    // The run's options changed: the labels follow, since a variant takes what it does not name
    // from them.
    void refresh(const ConversionSettings &Run);
    // Why a variant cannot be made over Run, in the current language; empty when every one can.
    QString problem(const ConversionSettings &Run) const;
    // After translation: the buttons as wide as their captions, the list takes what is left.
    void fitTexts();

    void AddClick();
    void EditClick();
    void RemoveClick();

    QGroupBox *GrpVariants = nullptr;
    QListWidget *LstVariants = nullptr;
    QPushButton *BtnAddVariant = nullptr;
    QPushButton *BtnEditVariant = nullptr;
    QPushButton *BtnRemoveVariant = nullptr;

private:
    // Stores Variants as the window's option and hands them to the next run.
    void change(const QList<OutputVariant> &Variants, int Current);
    // The dialog for Text; the variant when the user confirms one.
    std::optional<OutputVariant> ask(const QString &Text);
    void updateButtons();

    TFrmPictrail *m_window;
    QList<OutputVariant> m_variants;
    ConversionSettings m_run;
};

// The line a variant shows in the window: what it makes, and the name its outputs take.
QString VariantLine(const ConversionSettings &Run, const OutputVariant &Variant);
// "WEBP, Long edge 1600" in the window's language: a variant's format and the size it asks, Mode
// one of ResizeModes (Value its width, height, long edge or percent; Box a box's sides).
QString VariantSizeLabel(const QString &Format, int Mode, int Value, QSize Box);
