#pragma once

#include <QString>

class QAction;
class QMenu;
class QObject;

// Translates a window or control and everything it owns (its QObject children, recursively):
// combo box items (keeping the selection), the column titles of a tree or table view, popup
// menus, and the captions of buttons, labels, group boxes, actions and windows. Tool tips and the
// text of edit fields are left alone. A non-empty Lang first becomes CurrentLanguage().
// A window's own title is taken from the English line of its group for every language but
// Korean. Main thread only.
void TranslateComponent(QObject *Component, const QString &Lang = {});

// The item's caption, then the items of its submenu, recursively.
void TranslateMenuItem(QAction *Item);
// The menu's title, then each of its items in order.
void TranslateMenuItem(QMenu *Menu);
