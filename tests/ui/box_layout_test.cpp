/*
 * Checks solve_box_layout and the constraint helpers against the window's real rows and columns
 * and against the general stretch rule, with each expected number worked out by hand. Every solve
 * uses 8 px spacing and 8 px padding at both ends, so a main size of N leaves N − 16 between the
 * paddings, less 8 for each gap between cells. A LayoutResult is read as a flat list: entries 2k
 * and 2k+1 are the position and size of cell k, and solve checks that length before a test reads
 * it. Centre alignment leaves cell sizes alone and splits the leftover evenly before and after the
 * block; Stretch resizes the cells to fill.
 */
#include "quorvell/ui/layout/box_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using quorvell::layout::Alignment;
using quorvell::layout::cross_axis_constraint;
using quorvell::layout::LayoutResult;
using quorvell::layout::main_axis_constraint;
using quorvell::layout::merge;
using quorvell::layout::Padding;
using quorvell::layout::SizeConstraint;
using quorvell::layout::solve_box_layout;
using quorvell::layout::text_constraint;
using quorvell::layout::unconstrained;

// Every layout of the window uses these.
constexpr float kSpacing = 8.0f;
constexpr Padding kPadding{8.0f, 8.0f};

// A cell held at one size whatever the element would like.
SizeConstraint fixed(float size, float preferred = 0.0f, float stretch = 0.0f) {
    // Maximum and minimum are both the given size, so the solver can neither grow nor shrink the
    // cell; preferred and stretch stay free so tests can show that they are ignored.
    return {.maximum = size, .minimum = size, .preferred = preferred, .stretch = stretch};
}

struct Placed {
    float position;
    float size;
};

// Cell k's entries sit at 2k and 2k+1; with k = 1 that is r[2] for the position and r[3] for the
// size.
Placed cell(const LayoutResult& r, std::size_t k) { return {r.at(2 * k), r.at(2 * k + 1)}; }

LayoutResult solve(float main_size, Alignment alignment, const std::vector<SizeConstraint>& cells) {
    LayoutResult r = solve_box_layout(main_size, kSpacing, kPadding, alignment, cells);
    // A wrong length is reported here once, so the tests can go on to read cells by index.
    EXPECT_EQ(r.size(), 2 * cells.size()) << "two entries per cell";
    return r;
}

// Cells follow each other with exactly one spacing between them.
void expect_chained(const LayoutResult& r) {
    // Starts at k = 1 and stops when 2k reaches the length, so each cell after the first is
    // compared with the one before; a result with one cell or none checks nothing.
    for (std::size_t k = 1; 2 * k < r.size(); ++k)
        EXPECT_EQ(cell(r, k).position, cell(r, k - 1).position + cell(r, k - 1).size + kSpacing)
            << "cell " << k;
}

// ---- The window's rows and columns -------------------------------------------------

TEST(WindowLayouts, LinkButtonsStayAt76And204WhateverTheirNaturalWidth) {
    // The buttons' own preferred width depends on caption and font; the cells
    // pin them to 120, so it must not move them.
    for (float natural : {0.0f, 87.0f, 120.0f, 260.0f}) {
        SCOPED_TRACE(natural);
        // 400 − 16 leaves 384; the block is 120 + 8 + 120 = 248, leaving 136, so 68 goes before
        // it: 8 + 68 = 76, then 76 + 120 + 8 = 204.
        const LayoutResult r = solve(400, Alignment::Centre, {fixed(120, natural), fixed(120, natural)});
        EXPECT_EQ(cell(r, 0).position, 76.0f);
        EXPECT_EQ(cell(r, 0).size, 120.0f);
        EXPECT_EQ(cell(r, 1).position, 204.0f);
        EXPECT_EQ(cell(r, 1).size, 120.0f);
    }
}

TEST(WindowLayouts, ContentAreaAndButtonRowStayPutEvenForTallContent) {
    // The content area's merged preferred height reaches the window only; a
    // long error text (preferred 400) must not squeeze or move anything.
    for (float content_preferred : {0.0f, 130.0f, 400.0f}) {
        SCOPED_TRACE(content_preferred);
        // 300 − 16 leaves 284; the block is 170 + 8 + 60 = 238, half of the 46 left is 23, so 8 +
        // 23 = 31 and 31 + 170 + 8 = 209.
        const LayoutResult r =
            solve(300, Alignment::Centre, {fixed(170, content_preferred), fixed(60, 60)});
        EXPECT_EQ(cell(r, 0).position, 31.0f);
        EXPECT_EQ(cell(r, 0).size, 170.0f);
        EXPECT_EQ(cell(r, 1).position, 209.0f);
        EXPECT_EQ(cell(r, 1).size, 60.0f);
    }
}

// The ready view: prompt, a 10 px gap that may stretch, then four texts.
std::vector<SizeConstraint> ready_view_cells(const std::array<float, 5>& text_heights) {
    // Six cells give five gaps of 8, so the block is H + 10 + 40 = H + 50, and 170 − 16 = 154 is
    // filled exactly when H = 104.
    return {text_constraint(text_heights[0]), fixed(10, 0, 1),
            text_constraint(text_heights[1]), text_constraint(text_heights[2]),
            text_constraint(text_heights[3]), text_constraint(text_heights[4])};
}

TEST(WindowLayouts, ReadyViewCentredUntilTheTextsFillTheView) {
    struct Case {
        std::array<float, 5> heights;
        float first;  // y of the prompt
        float last_end;  // bottom of the last text
    };
    // H = sum of the five heights; 104 is where the block exactly fills the
    // 154 px between the paddings.
    const Case cases[] = {
        {{27, 19, 19, 19, 19}, 8.5f, 161.5f},  // H 103: centred
        {{27, 18, 18, 18, 19}, 10.0f, 160.0f},  // H 100: centred
        {{26, 18, 19, 18, 20}, 9.5f, 160.5f},  // H 101: half-pixel, not rounded
        {{28, 19, 19, 19, 19}, 8.0f, 162.0f},  // H 104: exactly fills
        {{30, 20, 20, 20, 20}, 8.0f, 168.0f},  // H 110: runs past the end padding
        {{60, 40, 40, 40, 40}, 8.0f, 278.0f},  // H 220: far past, still unsqueezed
    };
    for (const Case& c : cases) {
        const float h = std::accumulate(c.heights.begin(), c.heights.end(), 0.0f);
        SCOPED_TRACE(h);
        const LayoutResult r = solve(170, Alignment::Centre, ready_view_cells(c.heights));
        EXPECT_EQ(cell(r, 0).position, c.first);
        if (h < 104) {
            // With the block H + 50 centred in 154 from 8, the first cell is 8 + (154 − H − 50) /
            // 2 = 60 − H / 2; H = 103 gives 8.5, so half pixels are kept.
            EXPECT_EQ(cell(r, 0).position, 60.0f - h / 2);
        }
        // Once H passes 104 the block starts at the start padding and simply runs on: H = 110 ends
        // at 8 + 160 = 168.
        EXPECT_EQ(cell(r, 5).position + cell(r, 5).size, c.last_end);
        expect_chained(r);
        // Nothing shrinks and nothing grows into the gap: texts keep their
        // heights, the gap stays 10.
        EXPECT_EQ(cell(r, 0).size, c.heights[0]);
        EXPECT_EQ(cell(r, 1).size, 10.0f);
        for (std::size_t k = 2; k < 6; ++k) EXPECT_EQ(cell(r, k).size, c.heights[k - 1]);
    }
}

TEST(WindowLayouts, ReadyViewUsesTextHeightsRoundedUpToWholePixels) {
    const LayoutResult r =
        solve(170, Alignment::Centre, ready_view_cells({26.6f, 18.2f, 18.01f, 18.9f, 18.5f}));
    EXPECT_EQ(cell(r, 0).size, 27.0f);
    EXPECT_EQ(cell(r, 2).size, 19.0f);
    EXPECT_EQ(cell(r, 0).position, 8.5f);  // H 103
}

TEST(WindowLayouts, StageLineAndProgressBarCentredWithoutRounding) {
    struct Case {
        float stage_height;
        float stage_y;
        float bar_y;
    };
    // The block is h + 8 + 25, so the stage line starts at 8 + (121 − h) / 2; h = 24 gives 56.5
    // and the bar 56.5 + 24 + 8 = 88.5, and h = 120 gives 8.5 and 136.5.
    const Case cases[] = {{24, 56.5f, 88.5f}, {25, 56.0f, 89.0f}, {0, 68.5f, 76.5f}, {120, 8.5f, 136.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage_height);
        const LayoutResult r =
            solve(170, Alignment::Centre, {text_constraint(c.stage_height), fixed(25)});
        EXPECT_EQ(cell(r, 0).position, c.stage_y);
        EXPECT_EQ(cell(r, 0).size, c.stage_height);
        EXPECT_EQ(cell(r, 1).position, c.bar_y);
        EXPECT_EQ(cell(r, 1).size, 25.0f);
    }
}

// ---- Start and Exit: always the stretch rule ----------------------------------------

// A push button's cell: its own preferred width, the floor from its content.
SizeConstraint button(float preferred, float minimum = 32.0f) {
    // Maximum and stretch are left at their defaults, so in a Stretch solve both buttons may grow
    // without limit and grow evenly.
    return {.minimum = minimum, .preferred = preferred};
}

TEST(ButtonRow, GrowsToFill360KeepingThePreferredDifference) {
    const std::array<std::array<float, 2>, 5> preferred = {
        {{60, 80}, {80, 60}, {75, 90}, {100, 100}, {180, 180}}};
    for (const auto& [p1, p2] : preferred) {
        SCOPED_TRACE(testing::Message() << p1 << ", " << p2);
        // 384 − 16 leaves 368, less one gap of 8 leaves 360 for the two buttons; for 60 and 80 the
        // 220 extra is split 110 each, giving 170 and 190, still 20 apart.
        const LayoutResult r = solve(384, Alignment::Stretch, {button(p1), button(p2)});
        const Placed start = cell(r, 0);
        const Placed exit = cell(r, 1);
        EXPECT_EQ(start.position, 8.0f);
        EXPECT_EQ(start.size + exit.size, 360.0f);
        EXPECT_EQ(exit.size - start.size, p2 - p1);
        EXPECT_EQ(exit.position, 16.0f + start.size);
        EXPECT_EQ(exit.position + exit.size, 376.0f);  // 8 from the row's right edge
    }
}

TEST(ButtonRow, ShrinksEquallyButNeverBelowAMinimum) {
    struct Case {
        SizeConstraint start, exit;
        float start_width, exit_width;
    };
    const Case cases[] = {
        // 60 too wide: each gives up 30.
        {button(200), button(220), 170, 190},
        // Exit stops at its minimum 140 after giving up 10; Start gives up the rest.
        {button(300), button(150, 140), 220, 140},
        // The minimums alone are too wide: both stay at them and run past.
        {button(250, 190), button(260, 190), 190, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.preferred << ", " << c.exit.preferred);
        // In the second case 450 is 90 too wide: half each would put Exit at 105, below its 140,
        // so Exit gives up only 10 and Start gives up 80, ending at 220.
        const LayoutResult r = solve(384, Alignment::Stretch, {c.start, c.exit});
        EXPECT_EQ(cell(r, 0).position, 8.0f);
        EXPECT_EQ(cell(r, 0).size, c.start_width);
        EXPECT_EQ(cell(r, 1).size, c.exit_width);
        expect_chained(r);
    }
}

// ---- The stretch rule in general ----------------------------------------------------

TEST(StretchRule, SharesSpaceByStretchWithinEffectiveBounds) {
    struct Case {
        const char* what;
        float main_size;
        std::vector<SizeConstraint> cells;
        std::vector<float> sizes;
    };
    // Main size 116 leaves 100 between the paddings; with two cells, 92 to share.
    const Case cases[] = {
        {"weighted by stretch", 116, {{.stretch = 1}, {.stretch = 3}}, {23, 69}},
        {"zero stretch takes nothing while others can grow",
         116, {{.stretch = 0}, {.stretch = 2}}, {0, 92}},
        {"all zero stretch grow evenly", 116, {{.preferred = 10}, {.preferred = 30}}, {36, 56}},
        {"a cell at its maximum hands the rest on",
         116, {{.maximum = 10, .stretch = 1}, {.stretch = 1}}, {10, 82}},
        {"the last stretching cell is full, the zero-stretch one takes the rest",
         116, {{.maximum = 10, .stretch = 1}, {.maximum = 50, .stretch = 0}}, {10, 50}},
        {"maximum percentage of the main size caps growth",
         200, {{.maximum_percentage = 25, .stretch = 1}, {.maximum = 20, .stretch = 1}}, {50, 20}},
        {"minimum percentage raises the preferred size",
         200, {{.minimum_percentage = 50, .preferred = 10}, {.preferred = 300}}, {100, 76}},
        {"preferred above the maximum is lowered, the minimum wins over the maximum",
         116, {{.maximum = 20, .preferred = 60}, {.maximum = 5, .minimum = 40, .preferred = 0}},
         {20, 40}},
        {"shrinking weighted by stretch",
         116, {{.preferred = 100, .stretch = 1}, {.preferred = 100, .stretch = 3}}, {73, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LayoutResult r = solve(c.main_size, Alignment::Stretch, c.cells);
        for (std::size_t k = 0; k < c.sizes.size(); ++k) EXPECT_EQ(cell(r, k).size, c.sizes[k]);
        EXPECT_EQ(cell(r, 0).position, 8.0f);
        expect_chained(r);
    }
}

TEST(StretchRule, TerminatesOnAwkwardValues) {
    // Thirds that never add up exactly in binary, a NaN stretch and a NaN
    // preferred size: the solve must return, two entries per cell.
    const std::vector<SizeConstraint> awkward = {
        {.preferred = 0.1f, .stretch = 1.0f / 3}, {.preferred = 0.7f, .stretch = 1.0f / 3},
        {.maximum = 33.3f, .stretch = 1.0f / 3}, {.stretch = NAN}, {.preferred = NAN}};
    for (float main_size : {0.0f, 17.0f, 100.0f, 1000.3f}) {
        SCOPED_TRACE(main_size);
        // Five cells always give ten entries, for each main size and both alignments, even where
        // no size can be found exactly.
        EXPECT_EQ(solve(main_size, Alignment::Stretch, awkward).size(), 10u);
        EXPECT_EQ(solve(main_size, Alignment::Centre, awkward).size(), 10u);
    }
    // With no cells the result is empty rather than holding padding entries.
    EXPECT_TRUE(solve(100, Alignment::Stretch, {}).empty());

    // A cell without a usable size must not spread NaN to its neighbours' sizes.
    const LayoutResult r = solve(200, Alignment::Stretch, {{.preferred = 20}, {.preferred = NAN}});
    // The NaN cell's size is not checked; the test only needs its neighbour to stay at its
    // preferred 20.
    EXPECT_EQ(cell(r, 0).size, 20.0f);
}

// ---- Constraints of a layout --------------------------------------------------------

TEST(MainAxisConstraint, SumsTheCellsPlusPaddingAndSpacing) {
    struct Case {
        const char* what;
        std::vector<SizeConstraint> cells;
        Alignment alignment;
        SizeConstraint expected;
    };
    const Case cases[] = {
        {"link row: preferred brought to the fixed 120",
         {fixed(120, 90), fixed(120, 300)}, Alignment::Centre,
         {.minimum = 264, .preferred = 264}},
        {"main column: stretch is the sum of the cells'",
         {fixed(170, 95, 1), fixed(60, 60, 2)}, Alignment::Centre,
         {.minimum = 254, .preferred = 254, .stretch = 3}},
        {"ready view: H + 66 with the gap's stretch",
         ready_view_cells({27, 19, 19, 19, 19}), Alignment::Centre,
         {.minimum = 169, .preferred = 169, .stretch = 1}},
        {"stretch alignment: bounded by the cells' maximums",
         {{.maximum = 200, .minimum = 40, .preferred = 70}, {.maximum = 250, .minimum = 50, .preferred = 300}},
         Alignment::Stretch, {.maximum = 474, .minimum = 114, .preferred = 344}},
        {"stretch alignment: maximum never below the minimum",
         {{.maximum = 10, .minimum = 40, .preferred = 0}, {.maximum = 10, .minimum = 50}},
         Alignment::Stretch, {.maximum = 114, .minimum = 114, .preferred = 114}},
        {"percentages are not carried over",
         {{.maximum_percentage = 30, .minimum_percentage = 20}}, Alignment::Centre,
         {.minimum = 16, .preferred = 16}},
        {"no cells: all zero", {}, Alignment::Centre, {.maximum = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(main_axis_constraint(c.cells, kSpacing, kPadding, c.alignment), c.expected);
    }
    const SizeConstraint updating =
        main_axis_constraint(std::vector{text_constraint(24), fixed(25)}, kSpacing, kPadding,
                             Alignment::Centre);
    // 24 + 25 + 8 + 16: the text's 24 plus 49 for the bar, one gap and the padding.
    EXPECT_EQ(updating.minimum, 24.0f + 49.0f);
    EXPECT_EQ(updating.preferred, 24.0f + 49.0f);
}

TEST(CrossAxisConstraint, TakesTheTightestCellsPlusPadding) {
    struct Case {
        const char* what;
        std::vector<SizeConstraint> cells;
        SizeConstraint expected;
    };
    const Case cases[] = {
        {"link buttons held at 50", {fixed(50, 38), fixed(50, 38)},
         {.maximum = 66, .minimum = 66, .preferred = 66}},
        {"ready view: widest text, a stretching gap does not count",
         {text_constraint(250), unconstrained(1), text_constraint(120), text_constraint(39.2f)},
         {.minimum = 266, .preferred = 266}},
        {"buttons: largest minimum and preferred, smallest maximum and stretch",
         {{.maximum = 300, .minimum = 32, .preferred = 40, .stretch = 2},
          {.maximum = 280, .minimum = 36, .preferred = 38, .stretch = 1}},
         {.maximum = 296, .minimum = 52, .preferred = 56, .stretch = 1}},
        {"cells that disagree: maximum raised to the minimum, preferred clamped",
         {{.maximum = 30}, {.minimum = 50, .preferred = 80}},
         {.maximum = 66, .minimum = 66, .preferred = 66}},
        {"percentages: smallest maximum, largest minimum",
         {{.maximum_percentage = 80, .minimum_percentage = 10},
          {.maximum_percentage = 90, .minimum_percentage = 20}},
         {.maximum_percentage = 80, .minimum = 16, .minimum_percentage = 20, .preferred = 16}},
        {"no cells", {}, {.minimum = 16, .preferred = 16, .stretch = FLT_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SizeConstraint got = cross_axis_constraint(c.cells, kPadding);
        EXPECT_EQ(got, c.expected);
        // Whatever the cells say, the result keeps minimum at or below maximum.
        EXPECT_LE(got.minimum, got.maximum);
    }
}

TEST(Merge, FieldByFieldInAnyOrderAndNaNYieldsTheOther) {
    // Maximums and stretch take the smallest value, minimum and preferred the largest, and a NaN
    // field counts as absent: 450 (beating 500 and FLT_MAX), 90, 200, 169 and 0.
    std::vector<SizeConstraint> inputs = {
        unconstrained(1),
        {.maximum = 500, .minimum = 120, .preferred = 169, .stretch = 1},
        {.maximum = NAN, .minimum = 200, .preferred = NAN, .stretch = 0},
        {.maximum = 450, .maximum_percentage = 90, .minimum = NAN, .preferred = 140, .stretch = NAN},
    };
    const SizeConstraint expected = {
        .maximum = 450, .maximum_percentage = 90, .minimum = 200, .preferred = 169, .stretch = 0};

    // next_permutation starts from the sorted order and walks all 24 orders, so the result cannot
    // depend on which input comes first.
    std::vector<std::size_t> order = {0, 1, 2, 3};
    do {
        std::vector<SizeConstraint> permuted;
        for (std::size_t i : order) permuted.push_back(inputs[i]);
        EXPECT_EQ(merge(permuted), expected);
    } while (std::next_permutation(order.begin(), order.end()));

    // A NaN preferred on either side gives way to the other value, here 7.
    EXPECT_EQ(merge(SizeConstraint{.preferred = NAN}, SizeConstraint{.preferred = 7}).preferred, 7.0f);
}

TEST(Constraints, UnconstrainedAndTextValues) {
    const SizeConstraint u = unconstrained();
    EXPECT_EQ(u, (SizeConstraint{.maximum = FLT_MAX, .maximum_percentage = 100, .minimum = 0,
                                 .minimum_percentage = 0, .preferred = 0, .stretch = 0}));
    EXPECT_EQ(unconstrained(1).stretch, 1.0f);
    // A default-built constraint is the same as unconstrained(), so fields left out of an
    // initializer take those unlimited values.
    EXPECT_EQ(SizeConstraint{}, u);

    // Rounded up, never down, and whole pixels stay as they are.
    EXPECT_EQ(text_constraint(23.01f), (SizeConstraint{.minimum = 24, .preferred = 24}));
    EXPECT_EQ(text_constraint(24.0f), (SizeConstraint{.minimum = 24, .preferred = 24}));
}

}  // namespace
