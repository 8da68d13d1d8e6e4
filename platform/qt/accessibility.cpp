#include "platform/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QRadioButton>
#include <QWidget>

namespace {

const char DIALOG_PROPERTY[] = "korvalin_dialog";

QAccessibleInterface* dialog_interface(const QString& class_name, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (class_name != QLatin1String("QWidget") || !widget || !widget->isWindow() ||
        !widget->property(DIALOG_PROPERTY).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Dialog);
}

} // namespace

void install_accessibility() {
    QAccessible::installFactory(dialog_interface);
}

void mark_as_dialog(QWidget* window) {
    window->setProperty(DIALOG_PROPERTY, true);
}

void mark_as_radio_button(QRadioButton* radio) {
    // The toolkit reports a radio button that is not auto-exclusive as a
    // check box. Auto-exclusive, but alone in a group that is not
    // exclusive, it keeps to the model's check state and is a radio button.
    radio->setAutoExclusive(true);
    auto* group = new QButtonGroup(radio);
    group->setExclusive(false);
    group->addButton(radio);
}

QString push_button_name(const QString& text) {
    return !text.isEmpty() && text.count(QLatin1Char('?')) == text.size() ? QStringLiteral("Help")
                                                                          : QString();
}
