#include "translate/TranslateComponent.h"

#include "translate/Translate.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableView>
#include <QTreeView>

namespace {

// Writing a caption only when it changes keeps labels that show a picture (and empty captions)
// untouched and avoids needless relayouts.
template<typename Setter>
void SetIfChanged(const QString &current, const QString &translated, Setter set)
{
    if (translated != current)
        set(translated);
}

void TranslateComboBox(QComboBox *Combo)
{
    const int selected = Combo->currentIndex();
    QStringList items;
    items.reserve(Combo->count());
    for (int i = 0; i < Combo->count(); ++i)
        items.append(Combo->itemText(i));
    TranslateStrings(&items);
    {
        // One batched update: the items change, the choice does not, so nobody is told of one.
        const QSignalBlocker blocker(Combo);
        for (int i = 0; i < items.size(); ++i)
            Combo->setItemText(i, items.at(i));
    }
    if (Combo->currentIndex() != selected)
        Combo->setCurrentIndex(selected);
}

void TranslateColumns(QAbstractItemView *View)
{
    QAbstractItemModel *model = View->model();
    if (!model)
        return;
    QItemSelectionModel *selection = View->selectionModel();
    const QItemSelection selected = selection ? selection->selection() : QItemSelection();
    const QModelIndex current = View->currentIndex();

    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        const QString translated = Translate(title);
        if (translated != title)
            model->setHeaderData(column, Qt::Horizontal, translated);
    }

    if (selection && selection->selection() != selected) {
        selection->select(selected, QItemSelectionModel::ClearAndSelect);
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
}

// A top-level window, not a popup: menus and combo box lists are windows in Qt as well.
bool IsForm(const QWidget *Widget)
{
    const Qt::WindowType type = Widget->windowType();
    return Widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip;
}

} // namespace

void TranslateMenuItem(QAction *Item)
{
    if (!Item)
        return;
    SetIfChanged(Item->text(), Translate(Item->text()),
                 [Item](const QString &text) { Item->setText(text); });
    if (QMenu *sub = Item->menu())
        TranslateMenuItem(sub);
}

void TranslateMenuItem(QMenu *Menu)
{
    if (!Menu)
        return;
    SetIfChanged(Menu->title(), Translate(Menu->title()),
                 [Menu](const QString &text) { Menu->setTitle(text); });
    const QList<QAction *> actions = Menu->actions();
    for (QAction *action : actions) {
        if (action->menu() == Menu)
            continue;
        TranslateMenuItem(action);
    }
}

void TranslateComponent(QObject *Component, const QString &Lang)
{
    if (!Lang.isEmpty())
        SetCurrentLanguage(Lang);
    if (!Component)
        return;

    // A combo box is done once its items are; its popup list is not visited.
    if (auto *combo = qobject_cast<QComboBox *>(Component)) {
        TranslateComboBox(combo);
        return;
    }

    if (qobject_cast<QTreeView *>(Component) || qobject_cast<QTableView *>(Component))
        TranslateColumns(static_cast<QAbstractItemView *>(Component));

    if (auto *menu = qobject_cast<QMenu *>(Component)) {
        TranslateMenuItem(menu);
    } else if (auto *button = qobject_cast<QAbstractButton *>(Component)) {
        SetIfChanged(button->text(), Translate(button->text()),
                     [button](const QString &text) { button->setText(text); });
    } else if (auto *label = qobject_cast<QLabel *>(Component)) {
        SetIfChanged(label->text(), Translate(label->text()),
                     [label](const QString &text) { label->setText(text); });
    } else if (auto *group = qobject_cast<QGroupBox *>(Component)) {
        SetIfChanged(group->title(), Translate(group->title()),
                     [group](const QString &text) { group->setTitle(text); });
    } else if (auto *action = qobject_cast<QAction *>(Component)) {
        SetIfChanged(action->text(), Translate(action->text()),
                     [action](const QString &text) { action->setText(text); });
    }

    // A window keeps its product-name title in English for every language but Korean.
    if (auto *widget = qobject_cast<QWidget *>(Component); widget && IsForm(widget)) {
        const QString title = widget->windowTitle();
        const QString translated = CurrentLanguage() == QLatin1String("ko")
                                       ? Translate(title)
                                       : Translate(title, QStringLiteral("en"));
        SetIfChanged(title, translated,
                     [widget](const QString &text) { widget->setWindowTitle(text); });
    }

    // children() is a copy, so a translation that creates or removes children cannot upset it.
    const QObjectList children = Component->children();
    for (QObject *child : children)
        TranslateComponent(child, Lang);
}
