#include "platform/appkit/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include <mutex>
#include <optional>

#include "platform/appkit/Button.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/View.h"

namespace appkit {

namespace {

constexpr const char* kRoleProperty = "vxAccessibleRole";
constexpr const char* kCheckedProperty = "vxAccessibleChecked";
constexpr const char* kHiddenProperty = "vxAccessibleHidden";

// A view keeps what it said of itself; any other widget carries it as dynamic properties.
const View::AccessibilityState* stateOf(const QWidget& widget) {
    const auto* view = qobject_cast<const View*>(&widget);
    return view ? &view->accessibilityState() : nullptr;
}

View::AccessibilityState* stateOf(QWidget& widget) {
    auto* view = qobject_cast<View*>(&widget);
    return view ? &view->accessibilityState() : nullptr;
}

bool isAccessibilityHidden(const QWidget& widget) {
    if (const auto* state = stateOf(widget)) return state->hidden;
    return widget.property(kHiddenProperty).toBool();
}

std::optional<int> declaredRole(const QWidget& widget) {
    if (const auto* state = stateOf(widget)) return state->role;
    const QVariant role = widget.property(kRoleProperty);
    return role.isValid() ? std::optional<int>(role.toInt()) : std::nullopt;
}

std::optional<bool> declaredChecked(const QWidget& widget) {
    if (const auto* state = stateOf(widget)) return state->checked;
    const QVariant checked = widget.property(kCheckedProperty);
    return checked.isValid() ? std::optional<bool>(checked.toBool()) : std::nullopt;
}

// The role the widget said it has; a plain widget's otherwise.
QAccessible::Role roleOf(const QWidget& widget) {
    const auto role = declaredRole(widget);
    return role ? static_cast<QAccessible::Role>(*role) : QAccessible::Client;
}

// A child that shows nothing: hidden, or of no size (a row's views before its contents are set
// up, a slider or label its row does not use).
bool showsNothing(const QWidget& widget) { return widget.isHidden() || widget.width() <= 0 || widget.height() <= 0; }

// The children assistive software sees: the widget's child widgets that show something and are
// no windows or menus of their own, those of a hidden child in its place.
void collectChildren(const QWidget& widget, QWidgetList& children) {
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || qobject_cast<QMenu*>(child) || showsNothing(*child)) continue;
        if (isAccessibilityHidden(*child)) {
            collectChildren(*child, children);
        } else {
            children.append(child);
        }
    }
}

// A table that makes only the rows in sight lists every row: the rows out of sight, which it has
// no cells for, as the data source names them, each in its place.
void collectTableRows(TableView& table, QWidgetList& children) {
    for (QWidget* row : table.accessibleRows()) {
        if (row->isWindow() || showsNothing(*row)) continue;
        if (isAccessibilityHidden(*row)) {
            collectChildren(*row, children);
        } else {
            children.append(row);
        }
    }
}

class ViewAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(QWidget* widget) : QAccessibleWidget(widget, roleOf(*widget)) {}

    QAccessible::Role role() const override { return roleOf(*widget()); }

    // A button's name and description are those it holds (Button::setAccessibilityText), else
    // Qt's; one without a name is called by its title.
    QString text(QAccessible::Text kind) const override {
        const Button* shown = button();
        QString text;
        if (shown && (kind == QAccessible::Name || kind == QAccessible::Description)) text = shown->accessibilityText(kind);
        if (text.isEmpty()) text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty() && shown) text = QString::fromStdString(shown->title());
        return text;
    }

    // A hidden widget between this one and its children or its parent is left out.
    QAccessibleInterface* parent() const override {
        QWidget* up = widget()->parentWidget();
        if (up == nullptr || !isAccessibilityHidden(*up)) return QAccessibleWidget::parent();
        while (up != nullptr && isAccessibilityHidden(*up)) up = up->parentWidget();
        return up ? QAccessible::queryAccessibleInterface(up) : QAccessible::queryAccessibleInterface(qApp);
    }
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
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
        if (const auto checked = declaredChecked(*widget())) {
            state.checkable = true;
            state.checked = *checked;
        } else if (const QAbstractButton* box = checkBox()) {
            state.checkable = true;
            state.checked = box->isChecked();
        }
        return state;
    }

    // A toggle is pressed and toggled alike: either is the click a person makes.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!button() && !checkBox()) return names;
        if (role() == QAccessible::CheckBox) names.prepend(toggleAction());
        names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            if (Button* pressed = button()) {
                pressed->accessibilityPerformPress();
            } else if (QAbstractButton* box = checkBox(); box && box->isEnabled()) {
                box->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QWidgetList children() const {
        QWidgetList shown;
        auto* table = dynamic_cast<TableView*>(widget());
        if (table && table->asksOnlyRowsInSight()) {
            collectTableRows(*table, shown);
        } else {
            collectChildren(*widget(), shown);
        }
        return shown;
    }
    Button* button() const { return dynamic_cast<Button*>(widget()); }
    QAbstractButton* checkBox() const {
        auto* box = qobject_cast<QAbstractButton*>(widget());
        return box && box->isCheckable() ? box : nullptr;
    }
    Slider* slider() const { return dynamic_cast<Slider*>(widget()); }
};

QAccessibleInterface* viewInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    // A widget in a hidden one names its parent past it, whatever its role.
    const QWidget* parent = widget->parentWidget();
    if (!declaredRole(*widget) && !(parent && isAccessibilityHidden(*parent))) return nullptr;
    return new ViewAccessible(widget);
}

void installViewInterfaces() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(viewInterface); });
}

}  // namespace

void setAccessibilityRole(QWidget& widget, QAccessible::Role role) {
    installViewInterfaces();
    if (auto* state = stateOf(widget)) {
        state->role = static_cast<int>(role);
    } else {
        widget.setProperty(kRoleProperty, static_cast<int>(role));
    }
}

void setAccessibilityHidden(QWidget& widget) {
    installViewInterfaces();
    if (auto* state = stateOf(widget)) {
        state->hidden = true;
    } else {
        widget.setProperty(kHiddenProperty, true);
    }
}

void setAccessibilityChecked(QWidget& widget, bool checked) {
    if (declaredChecked(widget) == checked) return;
    if (auto* state = stateOf(widget)) {
        state->checked = checked;
    } else {
        widget.setProperty(kCheckedProperty, checked);
    }
    // Qt makes the widget's interface to announce a change, even with no assistive software
    // listening to it, and keeps it as long as the widget: thousands of rows would each get one
    // that nobody reads. Software that starts listening later reads the state as it is then.
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace appkit
