#pragma once

// Box layouts of the updater window: rows and columns that share their main
// size among ordered cells. Pure arithmetic on 32-bit floats in logical
// pixels, with no toolkit types, so the window's bindings can call it and the
// tests can check it without a display.

#include <cfloat>
#include <span>
#include <vector>

namespace quorvell::layout {

// What an element or layout accepts in one direction. The field order is part
// of the contract (six floats, in this order). A default-constructed value is
// the unconstrained value.
struct SizeConstraint {
    float maximum = FLT_MAX;
    // Percentages are of the main size of the layout that holds the element.
    float maximum_percentage = 100.0f;
    float minimum = 0.0f;
    float minimum_percentage = 0.0f;
    float preferred = 0.0f;
    // Weight with which the element takes extra space or gives up space.
    float stretch = 0.0f;

    friend bool operator==(const SizeConstraint&, const SizeConstraint&) = default;
};

// The unconstrained value; the window also uses it with stretch 1 as a
// stand-in for elements that take whatever they are given.
constexpr SizeConstraint unconstrained(float stretch = 0.0f) {
    SizeConstraint c;
    c.stretch = stretch;
    return c;
}

// A simple text (no wrapping, no eliding) in one direction: exactly its
// measured extent, rounded up so the glyphs are never clipped by a fraction.
SizeConstraint text_constraint(float measured_extent);

// Only the two alignments the window uses. The numbers are the toolkit's.
enum class Alignment : unsigned char {
    Stretch = 0,
    Centre = 1,
};

struct Padding {
    float start = 0.0f;
    float end = 0.0f;
};

// 2 × n floats for n cells: position (from the frame's origin, padding
// included) then size, cell by cell. Readers index it directly: entry 2k is
// the position of cell k + 1, entry 2k + 1 its size.
using LayoutResult = std::vector<float>;

// Places the cells along the main axis.
LayoutResult solve_box_layout(float main_size, float spacing, Padding padding,
                              Alignment alignment, std::span<const SizeConstraint> cells);

// The layout's own constraint along its direction, from the cells' own values.
SizeConstraint main_axis_constraint(std::span<const SizeConstraint> cells, float spacing,
                                    Padding padding, Alignment alignment);

// The layout's own constraint across its direction.
SizeConstraint cross_axis_constraint(std::span<const SizeConstraint> cells, Padding padding);

// Field-by-field merge: the tighter maximum, the larger minimum and preferred
// size, the smaller stretch. A NaN field yields the other value, and the
// result does not depend on the order of the inputs.
SizeConstraint merge(const SizeConstraint& a, const SizeConstraint& b);
SizeConstraint merge(std::span<const SizeConstraint> constraints);

}  // namespace quorvell::layout
