/*
 * Registers a factory with Qt's accessibility layer that picks a role for two window classes by
 * their class name.
 */
#include "windowroles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface *windowRole(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Still not modal, and Escape still does nothing: only the role says "dialog".
    if (className == QLatin1String("TForm2"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    // Null lets Qt go on looking, so other widgets keep their usual interfaces.
    return nullptr;
}

} // namespace

void installWindowRoles()
{
    // A static's initialiser runs once, so setting up a second window does not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(windowRole);
        return true;
    }();
    (void)installed;
}
