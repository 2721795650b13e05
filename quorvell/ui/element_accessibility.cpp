#include "element_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include "number_text.hpp"

namespace quorvell::ui {
namespace {

// The object behind an element's `Accessible` properties, if the description
// gave it any. The toolkit parents it to the element.
QObject* accessible_properties(QQuickItem* element) {
    for (QObject* child : element->children())
        if (child->inherits("QQuickAccessibleAttached")) return child;
    return nullptr;
}

// The toolkit's own answers do not do here: its push buttons never report
// being disabled and their press action stops short of the click signal that
// the window's handlers listen to; its progress bar has no value; and it
// offers a focus action on every text. So each presented element gets this
// one instead, a leaf of the tree whose answers are computed from the
// element's current properties at each request.
//
// The progress bar answers its range and value through the toolkit's value
// interface, the only way a screen reader learns them. What a platform's
// bridge adds on top (the Linux one gives every element with a value
// "Increase" and "Decrease" actions, and reads a missing value as 0) is the
// bridge's; the bar itself cannot be moved.
class ElementAccessible : public QAccessibleObject,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface {
public:
    ElementAccessible(QQuickItem* element, QObject* properties)
        : QAccessibleObject(element), properties_(properties) {}

    QQuickItem* element() const { return static_cast<QQuickItem*>(object()); }

    QAccessible::Role role() const override {
        return static_cast<QAccessible::Role>(properties_->property("role").toInt());
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return properties_->property("name").toString();
        case QAccessible::Value:
            if (role() != QAccessible::ProgressBar || busy()) return {};
            return QString::fromStdString(number_text(element()->property("value").toDouble()));
        default:
            return {};
        }
    }

    QAccessible::State state() const override {
        QQuickItem* item = element();
        QAccessible::State state;
        // A hidden visibility group hides everything inside it.
        state.invisible = !item->isVisible() || item->window() == nullptr ||
                          !item->window()->isVisible();
        state.disabled = !item->isEnabled();
        state.focusable = item->activeFocusOnTab();
        state.focused = item->hasActiveFocus();
        return state;
    }

    QWindow* window() const override { return element()->window(); }

    QRect rect() const override {
        QQuickItem* item = element();
        QQuickWindow* window = item->window();
        if (window == nullptr || !item->isVisible()) return {};
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return {window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }

    // The nearest ancestor that is itself presented; the groups in between
    // are not, and the window stands in for its content item.
    QAccessibleInterface* parent() const override {
        QQuickWindow* window = element()->window();
        for (QQuickItem* above = element()->parentItem(); above != nullptr;
             above = above->parentItem()) {
            if (window != nullptr && above == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface* presented = QAccessible::queryAccessibleInterface(above))
                return presented;
        }
        return nullptr;
    }

    // A button's background, caption and icon and a progress bar's track are
    // the control's own drawing, not elements of the window.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && role() == QAccessible::Button)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // ---- A push button's default action ----

    QStringList actionNames() const override { return {pressAction()}; }

    // Does not ask whether the button is enabled: the window's handlers
    // decide what a press means in each state.
    void doAction(const QString& name) override {
        if (name == pressAction()) QMetaObject::invokeMethod(element(), "clicked");
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // ---- The progress bar's range and value ----

    // The number the value text shows: the bar holds a float, whose double
    // expansion (0.10000000149011612) no reader should speak.
    QVariant currentValue() const override {
        if (busy()) return {};
        return QString::fromStdString(number_text(element()->property("value").toDouble())).toDouble();
    }
    // The progress is the update's to report, not the user's to set.
    void setCurrentValue(const QVariant&) override {}
    // The range the bar fills over: the fraction done, 0 to 1.
    QVariant maximumValue() const override { return element()->property("to").toDouble(); }
    QVariant minimumValue() const override { return element()->property("from").toDouble(); }
    QVariant minimumStepSize() const override { return {}; }

private:
    // The bar only shows that something is going on: it has no value then.
    bool busy() const { return element()->property("indeterminate").toBool(); }

    // Owned by the element, so it lives exactly as long as this answers.
    QObject* properties_;
};

// Asked for each class of the object from the most derived up, so it is
// asked before the toolkit's own factory, which answers only at the plain
// item class.
QAccessibleInterface* element_accessible(const QString&, QObject* object) {
    auto* element = qobject_cast<QQuickItem*>(object);
    if (element == nullptr) return nullptr;
    QObject* properties = accessible_properties(element);
    if (properties == nullptr || properties->property("ignored").toBool()) return nullptr;
    return new ElementAccessible(element, properties);
}

}  // namespace

void install_element_accessibility() {
    static bool installed = false;
    if (installed) return;
    QAccessible::installFactory(element_accessible);
    installed = true;
}

}  // namespace quorvell::ui
