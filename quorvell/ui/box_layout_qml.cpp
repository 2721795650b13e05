/*
 * Lets QML use the box-layout solver. QML builds size constraints from qreal arguments and hands
 * them back as variant lists. These functions narrow every number to float, unpack the lists into
 * constraint vectors and pass them to the layout library. Results return either as a constraint
 * value or, for solve, as a list of qreal.
 */
#include "box_layout_qml.hpp"

#include <cfloat>
#include <vector>

#include <QtDebug>

namespace quorvell::ui {
namespace {

// Narrows to the float type the layout library works in, so any precision beyond float is lost.
float f(qreal value) { return static_cast<float>(value); }

std::vector<layout::SizeConstraint> constraints(const QVariantList& list) {
    std::vector<layout::SizeConstraint> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& item : list) {
        // A cell that does not convert is only warned about. It is still added, cast from the
        // variant, so the vector keeps exactly one entry per cell, in order.
        if (!item.canConvert<SizeConstraintValue>())
            qWarning() << "a layout cell is not a size constraint:" << item;
        out.push_back(qvariant_cast<SizeConstraintValue>(item).value());
    }
    return out;
}

// Any value other than Stretch, unknown ones included, gives Centre.
layout::Alignment alignment_of(int value) {
    return value == BoxLayoutFunctions::Stretch ? layout::Alignment::Stretch
                                                : layout::Alignment::Centre;
}

}  // namespace

// Uses FLT_MAX rather than a qreal limit, because every value is narrowed to float before the
// solver sees it.
qreal BoxLayoutFunctions::unbounded() { return FLT_MAX; }

SizeConstraintValue BoxLayoutFunctions::constraint(qreal maximum, qreal maximum_percentage,
                                                   qreal minimum, qreal minimum_percentage,
                                                   qreal preferred, qreal stretch) {
    return layout::SizeConstraint{f(maximum), f(maximum_percentage), f(minimum),
                                  f(minimum_percentage), f(preferred), f(stretch)};
}

SizeConstraintValue BoxLayoutFunctions::unconstrained(qreal stretch) {
    return layout::unconstrained(f(stretch));
}

SizeConstraintValue BoxLayoutFunctions::text(qreal measured_extent) {
    return layout::text_constraint(f(measured_extent));
}

QList<qreal> BoxLayoutFunctions::solve(qreal main_size, qreal spacing, qreal padding_start,
                                       qreal padding_end, int alignment,
                                       const QVariantList& cells) {
    const layout::LayoutResult solved =
        layout::solve_box_layout(f(main_size), f(spacing), {f(padding_start), f(padding_end)},
                                 alignment_of(alignment), constraints(cells));
    // Copies the solver's result, element by element, into a list that QML can read.
    return QList<qreal>(solved.begin(), solved.end());
}

SizeConstraintValue BoxLayoutFunctions::mainAxis(const QVariantList& cells, qreal spacing,
                                                 qreal padding_start, qreal padding_end,
                                                 int alignment) {
    return layout::main_axis_constraint(constraints(cells), f(spacing),
                                        {f(padding_start), f(padding_end)},
                                        alignment_of(alignment));
}

SizeConstraintValue BoxLayoutFunctions::crossAxis(const QVariantList& cells, qreal padding_start,
                                                  qreal padding_end) {
    return layout::cross_axis_constraint(constraints(cells), {f(padding_start), f(padding_end)});
}

SizeConstraintValue BoxLayoutFunctions::merge(const QVariantList& list) {
    return layout::merge(constraints(list));
}

}  // namespace quorvell::ui
