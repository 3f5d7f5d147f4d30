#include "platform/appkit/Accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <mutex>

#include "platform/appkit/Button.h"
#include "platform/appkit/Slider.h"

namespace appkit {

namespace {

constexpr const char* kRoleProperty = "vxAccessibleRole";
constexpr const char* kCheckedProperty = "vxAccessibleChecked";

class ViewAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(QWidget* widget)
        : QAccessibleWidget(widget, static_cast<QAccessible::Role>(widget->property(kRoleProperty).toInt())) {}

    QAccessible::Role role() const override {
        return static_cast<QAccessible::Role>(widget()->property(kRoleProperty).toInt());
    }

    // A button without a name of its own is called by its title.
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            if (const Button* shown = button()) text = QString::fromStdString(shown->title());
        }
        return text;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && slider()) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A slider's value.
    QVariant currentValue() const override { return slider()->doubleValue(); }
    void setCurrentValue(const QVariant& value) override { slider()->setDoubleValue(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->maxValue(); }
    QVariant minimumValue() const override { return slider()->minValue(); }
    QVariant minimumStepSize() const override { return 0.0; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QVariant checked = widget()->property(kCheckedProperty);
        if (checked.isValid()) {
            state.checkable = true;
            state.checked = checked.toBool();
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (Button* pressed = button()) pressed->accessibilityPerformPress();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    Button* button() const { return dynamic_cast<Button*>(widget()); }
    Slider* slider() const { return dynamic_cast<Slider*>(widget()); }
};

QAccessibleInterface* viewInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->property(kRoleProperty).isValid()) return nullptr;
    return new ViewAccessible(widget);
}

}  // namespace

void setAccessibilityRole(QWidget& widget, QAccessible::Role role) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(viewInterface); });
    widget.setProperty(kRoleProperty, static_cast<int>(role));
}

void setAccessibilityChecked(QWidget& widget, bool checked) {
    const QVariant before = widget.property(kCheckedProperty);
    if (before.isValid() && before.toBool() == checked) return;
    widget.setProperty(kCheckedProperty, checked);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace appkit
