#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

// Presses the control named `name` in `window` the way an accessibility
// client does: found by its accessible name, pressed through its action.
// False when there is no such control.
inline bool PressAccessible(QWidget* window, const QString& name)
{
    struct Finder
    {
        static QAccessibleInterface* find(QAccessibleInterface* node, const QString& name)
        {
            if (!node)
                return nullptr;
            // A window titled like the control is not the control: only
            // what can be pressed counts.
            if (node->text(QAccessible::Name) == name && node->actionInterface() &&
                node->actionInterface()->actionNames().contains(
                    QAccessibleActionInterface::pressAction()))
                return node;
            for (int i = 0; i < node->childCount(); ++i)
                if (QAccessibleInterface* found = find(node->child(i), name))
                    return found;
            return nullptr;
        }
    };
    QAccessibleInterface* control =
        Finder::find(QAccessible::queryAccessibleInterface(window), name);
    if (!control)
        return false;
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}
