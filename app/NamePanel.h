#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;
class QWidget;
class TFrmPictrail;

// The dialog that asks a new preset's name (Suggested shown first); empty when the user cancels.
// Tests replace it to answer without a modal dialog; an empty handler restores QInputDialog.
using PresetNameHandler = std::function<QString(QWidget *Parent, const QString &Suggested)>;
void SetPresetNameHandler(PresetNameHandler Handler);

// What the window offers around output names and presets: the name template field on the Config
// card with the first row's name as it would be written (and every row's in its tool tip on the
// list), the preset row on the Home card (the presets, "Save as…", "Delete"), and "Convert all
// again" in the Start button's menu, since Start itself converts only the rows not yet converted.
class NamePanel : public QObject
{
    Q_OBJECT
public:
    explicit NamePanel(TFrmPictrail *Window);

    // The template as typed; the window's options read it.
    QString nameTemplate() const;
    // Why the typed template cannot name outputs, in the current language; empty when it can.
    QString problem() const;
    // Shows the stored template (LoadSettings).
    void load(const QString &Template);
    // The options changed: the preview follows.
    void refreshPreview();
    // Lists the stored presets again, Select chosen (none: the first item, no preset).
    void refreshPresets(const QString &Select = {});
    // The names a row's conversion would write now, one per line; empty when none can be told.
    QString plannedNames(int Row) const;

    void PresetChosen(int Index);
    void SavePresetClick();
    void DeletePresetClick();

    QGroupBox *GrpName = nullptr; // on the Config card
    QLineEdit *EditName = nullptr;
    QLabel *LblNamePreview = nullptr;
    QWidget *PnlPreset = nullptr; // on the Home card, above the size and Start row
    QComboBox *CmbPreset = nullptr;
    QPushButton *BtnSavePreset = nullptr;
    QPushButton *BtnDeletePreset = nullptr;
    // Left of the Start button: the arrow that opens its menu ("Convert all again").
    QWidget *PnlStartMenu = nullptr;
    QToolButton *BtnStartMenu = nullptr;
    QMenu *PopStart = nullptr;
    QAction *BtnConvertAgain = nullptr;
    static constexpr int StartMenuWidth = 20;

private:
    TFrmPictrail *m_window;
    bool m_loading = false;
    QString m_tokensTip; // the field's tool tip (its source text) while its template can be used
};
