#pragma once

// The box-layout arithmetic as the window's QML sees it: a value type for a
// size constraint and a singleton of pure functions. QML bindings call these,
// so each result is recomputed exactly when a value it read has changed.

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "quorvell/ui/layout/box_layout.hpp"

namespace quorvell::ui {

// One size constraint, field for field.
class SizeConstraintValue {
    Q_GADGET
    QML_VALUE_TYPE(sizeConstraint)
    Q_PROPERTY(qreal maximum READ maximum CONSTANT)
    Q_PROPERTY(qreal maximumPercentage READ maximum_percentage CONSTANT)
    Q_PROPERTY(qreal minimum READ minimum CONSTANT)
    Q_PROPERTY(qreal minimumPercentage READ minimum_percentage CONSTANT)
    Q_PROPERTY(qreal preferred READ preferred CONSTANT)
    Q_PROPERTY(qreal stretch READ stretch CONSTANT)
public:
    SizeConstraintValue() = default;
    SizeConstraintValue(const layout::SizeConstraint& value) : value_(value) {}  // NOLINT: implicit on purpose
    const layout::SizeConstraint& value() const { return value_; }

    qreal maximum() const { return value_.maximum; }
    qreal maximum_percentage() const { return value_.maximum_percentage; }
    qreal minimum() const { return value_.minimum; }
    qreal minimum_percentage() const { return value_.minimum_percentage; }
    qreal preferred() const { return value_.preferred; }
    qreal stretch() const { return value_.stretch; }

    friend bool operator==(const SizeConstraintValue& a, const SizeConstraintValue& b) {
        return a.value_ == b.value_;
    }

private:
    layout::SizeConstraint value_;
};

class BoxLayoutFunctions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BoxLayout)
    QML_SINGLETON
    // The largest finite 32-bit float: an unbounded maximum.
    Q_PROPERTY(qreal unbounded READ unbounded CONSTANT)
public:
    enum Alignment { Stretch = 0, Centre = 1 };
    Q_ENUM(Alignment)

    using QObject::QObject;

    static qreal unbounded();

    Q_INVOKABLE static SizeConstraintValue constraint(qreal maximum, qreal maximum_percentage,
                                                      qreal minimum, qreal minimum_percentage,
                                                      qreal preferred, qreal stretch);
    Q_INVOKABLE static SizeConstraintValue unconstrained(qreal stretch);
    // A simple text's constraint from its measured extent, rounded up.
    Q_INVOKABLE static SizeConstraintValue text(qreal measured_extent);

    // Cells are sizeConstraint values; the result holds position and size per cell.
    Q_INVOKABLE static QList<qreal> solve(qreal main_size, qreal spacing, qreal padding_start,
                                          qreal padding_end, int alignment,
                                          const QVariantList& cells);
    Q_INVOKABLE static SizeConstraintValue mainAxis(const QVariantList& cells, qreal spacing,
                                                    qreal padding_start, qreal padding_end,
                                                    int alignment);
    Q_INVOKABLE static SizeConstraintValue crossAxis(const QVariantList& cells,
                                                     qreal padding_start, qreal padding_end);
    Q_INVOKABLE static SizeConstraintValue merge(const QVariantList& constraints);
};

}  // namespace quorvell::ui
