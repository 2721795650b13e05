#include "quorvell/ui/layout/box_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace quorvell::layout {

namespace {

// A cell's bounds once its percentages are resolved against the main size.
struct EffectiveCell {
    float minimum;
    float maximum;
    float preferred;
    float stretch;
};

EffectiveCell effective(const SizeConstraint& c, float main_size) {
    const float minimum = std::max(c.minimum, c.minimum_percentage * main_size / 100.0f);
    const float maximum = std::min(c.maximum, c.maximum_percentage * main_size / 100.0f);
    // Clamp to the maximum first, so a minimum above the maximum wins: a cell
    // never gets less than it needs to be legible.
    const float preferred = std::max(std::min(c.preferred, maximum), minimum);
    return {minimum, maximum, preferred, c.stretch};
}

float sum(const std::vector<float>& values) {
    float total = 0.0f;
    for (float v : values) total += v;
    return total;
}

// Moves the sizes towards `target` total, each cell at most as far as its
// bound (its maximum when growing, its minimum when shrinking), in proportion
// to its stretch. A cell that reaches its bound drops out and the rest share
// what is still left, so this takes at most a few passes.
void distribute(const std::vector<EffectiveCell>& cells, float target, bool grow,
                std::vector<float>& sizes) {
    const std::size_t n = cells.size();
    auto movable = [&](std::size_t i) {
        return grow ? sizes[i] < cells[i].maximum : sizes[i] > cells[i].minimum;
    };
    auto headroom = [&](std::size_t i) {
        return grow ? cells[i].maximum - sizes[i] : sizes[i] - cells[i].minimum;
    };

    bool changed = true;
    while (changed) {
        changed = false;

        float stretch_sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
            if (movable(i)) stretch_sum += cells[i].stretch;
        // Cells without stretch still have to move when nothing else can;
        // written so that a NaN stretch also falls back to even weights.
        const bool even = !(stretch_sum > 0.0f);
        auto weight = [&](std::size_t i) { return even ? 1.0f : cells[i].stretch; };

        bool any = false;
        float weight_sum = 0.0f;
        float limit = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            if (!movable(i)) continue;
            any = true;
            weight_sum += weight(i);
            limit = std::min(limit, headroom(i) / weight(i));
        }
        const float left = grow ? target - sum(sizes) : sum(sizes) - target;
        // Written to stop on NaN too: a NaN size would make `left` NaN.
        if (!any || !(limit > 0.0f) || !(left > 0.0f)) break;

        const float step = std::min(left / weight_sum, limit);
        for (std::size_t i = 0; i < n; ++i) {
            if (!movable(i)) continue;
            const float before = sizes[i];
            sizes[i] = grow ? sizes[i] + step * weight(i) : sizes[i] - step * weight(i);
            changed = changed || sizes[i] != before;
        }
    }
}

}  // namespace

SizeConstraint text_constraint(float measured_extent) {
    SizeConstraint c;
    c.minimum = std::ceil(measured_extent);
    c.preferred = c.minimum;
    return c;
}

LayoutResult solve_box_layout(float main_size, float spacing, Padding padding,
                              Alignment alignment, std::span<const SizeConstraint> cells) {
    const std::size_t n = cells.size();
    if (n == 0) return {};

    std::vector<EffectiveCell> effective_cells;
    std::vector<float> sizes;
    effective_cells.reserve(n);
    sizes.reserve(n);
    for (const SizeConstraint& c : cells) {
        effective_cells.push_back(effective(c, main_size));
        sizes.push_back(effective_cells.back().preferred);
    }

    const float gaps = spacing * static_cast<float>(n - 1);
    const float room = main_size - padding.start - padding.end;
    const float need = sum(sizes) + gaps;

    float position;
    if (alignment == Alignment::Stretch || need >= room) {
        // A centred layout without room to spare is solved the same way: its
        // cells start at the padding and, if they cannot shrink, run past the
        // end rather than off the start.
        const float available = room - gaps;
        distribute(effective_cells, available, sum(sizes) <= available, sizes);
        position = padding.start;
    } else {
        // Not rounded: half-pixel positions are kept as they are.
        position = padding.start + (room - need) * 0.5f;
    }

    LayoutResult result;
    result.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) position = position + sizes[i - 1] + spacing;
        result.push_back(position);
        result.push_back(sizes[i]);
    }
    return result;
}

SizeConstraint main_axis_constraint(std::span<const SizeConstraint> cells, float spacing,
                                    Padding padding, Alignment alignment) {
    if (cells.empty()) {
        SizeConstraint c{};
        c.maximum = 0.0f;
        return c;
    }

    const float extra =
        padding.start + padding.end + spacing * static_cast<float>(cells.size() - 1);
    float minimum = 0.0f;
    float maximum = 0.0f;
    float preferred = 0.0f;
    float stretch = 0.0f;
    for (const SizeConstraint& c : cells) {
        minimum += c.minimum;
        maximum += c.maximum;
        preferred += std::max(std::min(c.preferred, c.maximum), c.minimum);
        stretch += c.stretch;
    }

    SizeConstraint result;
    result.minimum = minimum + extra;
    // Only a stretching layout is bounded by its cells: any other alignment
    // can park its cells in as much space as it is given.
    if (alignment == Alignment::Stretch) result.maximum = std::max(maximum + extra, result.minimum);
    result.preferred = preferred + extra;
    result.stretch = stretch;
    return result;
}

SizeConstraint cross_axis_constraint(std::span<const SizeConstraint> cells, Padding padding) {
    SizeConstraint acc;
    acc.stretch = FLT_MAX;
    for (const SizeConstraint& c : cells) {
        acc.minimum = std::max(acc.minimum, c.minimum);
        acc.maximum = std::min(acc.maximum, c.maximum);
        acc.maximum_percentage = std::min(acc.maximum_percentage, c.maximum_percentage);
        acc.minimum_percentage = std::max(acc.minimum_percentage, c.minimum_percentage);
        acc.preferred = std::max(acc.preferred, c.preferred);
        acc.stretch = std::min(acc.stretch, c.stretch);
    }
    // Raise the maximum before clamping, so the result never holds a minimum
    // above its maximum even when the cells disagree.
    acc.maximum = std::max(acc.maximum, acc.minimum);
    acc.preferred = std::max(std::min(acc.preferred, acc.maximum), acc.minimum);

    const float both = padding.start + padding.end;
    acc.minimum += both;
    acc.maximum += both;
    acc.preferred += both;
    return acc;
}

SizeConstraint merge(const SizeConstraint& a, const SizeConstraint& b) {
    // fmin and fmax return the other operand when one is NaN.
    SizeConstraint m;
    m.maximum = std::fmin(a.maximum, b.maximum);
    m.maximum_percentage = std::fmin(a.maximum_percentage, b.maximum_percentage);
    m.minimum = std::fmax(a.minimum, b.minimum);
    m.minimum_percentage = std::fmax(a.minimum_percentage, b.minimum_percentage);
    m.preferred = std::fmax(a.preferred, b.preferred);
    m.stretch = std::fmin(a.stretch, b.stretch);
    return m;
}

SizeConstraint merge(std::span<const SizeConstraint> constraints) {
    if (constraints.empty()) return unconstrained();
    SizeConstraint m = constraints.front();
    for (const SizeConstraint& c : constraints.subspan(1)) m = merge(m, c);
    return m;
}

}  // namespace quorvell::layout
