// What assistive technology learns from the real window on the offscreen
// platform, asked through the toolkit's accessibility layer as a screen
// reader would ask: the presented elements and their order, roles, names,
// states and values, and what the buttons' default action does.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QQuickItem>

#include "number_text.hpp"
#include "support/shown_main_window.hpp"

namespace {

using quorvell::testing::ShownMainWindow;
using quorvell::ui::MainWindow;
using quorvell::ui::number_text;
using quorvell::ui::UpdateState;

// ADD_FAILURE records the missing element without stopping the test, and the null result is left
// for the caller to assert on.
QAccessibleInterface* accessible(const ShownMainWindow& w, const char* name) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(w.item(name));
    if (found == nullptr) ADD_FAILURE() << name << " is not presented";
    return found;
}

std::string str(const QString& text) { return text.toStdString(); }

std::string name_of(const ShownMainWindow& w, const char* element) {
    QAccessibleInterface* found = accessible(w, element);
    return found != nullptr ? str(found->text(QAccessible::Name)) : "<none>";
}

// Roles are turned into words so that a failing comparison of the whole tree shows readable pairs;
// any role not listed shows its number.
std::string role_name(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button: return "button";
    case QAccessible::StaticText: return "text";
    case QAccessible::Graphic: return "image";
    case QAccessible::ProgressBar: return "progress indicator";
    default: return "role " + std::to_string(static_cast<int>(role));
    }
}

// Comparing strings rather than bools makes a failure print "true" or "false" next to the button's
// name.
std::string flag(bool set) { return set ? "true" : "false"; }

// The window's presented elements as a screen reader walks them.
std::vector<QAccessibleInterface*> presented(const ShownMainWindow& w) {
    // Depth-first with each node listed before its children, so the order is the tree order a
    // screen reader walks; every descendant is listed, not only the window's direct children.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.quick());
    std::vector<QAccessibleInterface*> elements;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            elements.push_back(child);
            walk(child);
        }
    };
    walk(window);
    return elements;
}

// Elements are identified by their object names; those whose state is invisible are dropped.
std::set<std::string> visible_to_screen_reader(const ShownMainWindow& w) {
    std::set<std::string> names;
    for (QAccessibleInterface* element : presented(w))
        if (!element->state().invisible) names.insert(str(element->object()->objectName()));
    return names;
}

void show_versions(MainWindow& window) {
    window.set_current_version("V1.4");
    window.set_new_version("V1.5");
}

// Records which callbacks the window raises.
struct Raised {
    std::vector<std::string> names;

    // Each callback only appends its name, so a test can check both which callbacks were raised
    // and in what order.
    explicit Raised(MainWindow& window) {
        window.on_start_clicked([this] { names.push_back("start"); });
        window.on_exit_clicked([this] { names.push_back("exit"); });
        window.on_website_clicked([this] { names.push_back("website"); });
        window.on_release_notes_clicked([this] { names.push_back("release-notes"); });
    }
};

const char* const BUTTONS[] = {"help-button", "website-button", "release-notes-button",
                               "start-button", "exit-button"};

// The ASSERTs return from press only, not from the calling test; the failure is still recorded.
void press(const ShownMainWindow& w, const char* button) {
    QAccessibleInterface* found = accessible(w, button);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->actionInterface(), nullptr) << button;
    found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// ---- The tree -------------------------------------------------------------------------

TEST(AccessibleTree, PresentsEachElementWithItsRoleInTreeOrderAndNothingElse) {
    // The expected order is the whole presented tree, hidden elements included.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"help-button", "button"},
        {"connecting-text", "text"},
        {"website-button", "button"},
        {"release-notes-button", "button"},
        {"about-badge-logo", "image"},
        {"about-badge-text", "text"},
        {"prompt-text", "text"},
        {"updating-version-label", "text"},
        {"current-version-text", "text"},
        {"to-label", "text"},
        {"new-version-text", "text"},
        {"stage-line", "text"},
        {"progress-bar", "progress indicator"},
        {"error-message", "text"},
        {"done-text", "text"},
        {"start-button", "button"},
        {"exit-button", "button"},
    };
    // A screen reader may be listening before the window is made or start
    // later; the controls' inner parts must not show up either way.
    for (bool listening_first : {false, true}) {
        // False comes first: once accessibility is made active it is left active, so the first
        // pass is the only one that runs before any screen reader listens.
        SCOPED_TRACE(listening_first ? "activated before" : "not activated");
        if (listening_first) QAccessible::setActive(true);
        ShownMainWindow w;
        show_versions(*w.window);
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.quick());
        ASSERT_NE(window, nullptr);
        // The window's own name is its title.
        EXPECT_EQ(str(window->text(QAccessible::Name)), "Korvanta 6 Firmware Update");

        std::vector<std::pair<std::string, std::string>> seen;
        for (QAccessibleInterface* element : presented(w)) {
            const std::string name = str(element->object()->objectName());
            seen.emplace_back(name, role_name(element->role()));
            // The groups between are not presented: every element hangs
            // directly off the window and finds its way back to it.
            EXPECT_EQ(element->parent(), window) << name;
            // Going from the window to the element by its index must give back the same interface.
            EXPECT_EQ(window->child(window->indexOfChild(element)), element) << name;
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST(AccessibleTree, ElementsOutsideTheShownScreenAreInvisible) {
    struct Screen {
        const char* name;
        std::function<void(ShownMainWindow&)> set_up;
        std::set<std::string> visible;
    };
    // With nothing set up the window is still connecting, so only the connecting text is visible;
    // with help open, Start, Exit and the version texts are hidden and the help panel's elements
    // shown.
    const Screen screens[] = {
        {"connecting", [](ShownMainWindow&) {}, {"connecting-text"}},
        {"ready", [](ShownMainWindow& w) { show_versions(*w.window); },
         {"help-button", "prompt-text", "updating-version-label", "current-version-text",
          "to-label", "new-version-text", "start-button", "exit-button"}},
        {"updating",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.window->set_state(UpdateState::Updating);
         },
         {"help-button", "stage-line", "progress-bar", "start-button", "exit-button"}},
        {"help",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.click("help-button");
         },
         {"help-button", "website-button", "release-notes-button", "about-badge-logo",
          "about-badge-text"}},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        ShownMainWindow w;
        screen.set_up(w);
        EXPECT_EQ(visible_to_screen_reader(w), screen.visible);
    }
}

// ---- Names ----------------------------------------------------------------------------

TEST(AccessibleTexts, NamesAreTheCurrentTextsAndCaptions) {
    // Names are read back after each change, so they must follow the current texts rather than
    // those at creation.
    ShownMainWindow w;

    // Connecting: the animated text as it stands; the version not yet known.
    w.window->set_animation_clock([] { return std::uint64_t{0}; });
    // At clock 0 one dot shows and the text is padded with spaces to a fixed length; at 700 two
    // dots and one space.
    EXPECT_EQ(name_of(w, "connecting-text"), "Connecting.  ");
    w.window->set_animation_clock([] { return std::uint64_t{700}; });
    EXPECT_EQ(name_of(w, "connecting-text"), "Connecting.. ");
    // Before a version is set its text is empty.
    EXPECT_EQ(name_of(w, "current-version-text"), "");

    // Ready.
    w.window->set_current_version("V1.4");
    w.window->set_new_version("V1.5 (DOWNGRADING!)");
    // The done text and the link buttons have names here even though they are not on screen, since
    // a name does not depend on visibility.
    const std::pair<const char*, const char*> ready[] = {
        {"prompt-text", "Press Start to update Korvanta 6"},
        {"updating-version-label", "Updating version"},
        {"current-version-text", "V1.4"},
        {"to-label", "to"},
        {"new-version-text", "V1.5 (DOWNGRADING!)"},
        {"done-text", "All done, bleep away!"},
        {"help-button", ""},  // shows only its icon
        {"website-button", "Tavelmorrance\nWebsite"},
        {"release-notes-button", "Release Notes"},
        {"start-button", "Start"},
        {"exit-button", "Exit"},
        {"progress-bar", ""},
    };
    for (const auto& [element, name] : ready) EXPECT_EQ(name_of(w, element), name) << element;

    // The texts that follow the update.
    w.window->set_stage(2);
    w.window->set_status_text("Programming...");
    w.window->set_error_text("Error connecting to Korvanta 6.");
    // The stage number is written before the status text with a total of 4: stage 2 gives "2/4
    // Programming...".
    EXPECT_EQ(name_of(w, "stage-line"), "2/4 Programming...");
    EXPECT_EQ(name_of(w, "error-message"), "Error connecting to Korvanta 6.");
}

TEST(AccessibleTexts, OnlyStartAndExitFollowTheState) {
    struct Case {
        UpdateState state;
        bool start_enabled;
        bool exit_enabled;
    };
    // Start is enabled only in Ready; Exit is disabled only while Updating.
    const Case cases[] = {
        {UpdateState::Ready, true, true},
        {UpdateState::Updating, false, false},
        {UpdateState::Error, false, true},
        {UpdateState::Done, false, true},
    };
    for (bool help_open : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << " help "
                                            << help_open);
            ShownMainWindow w;
            show_versions(*w.window);
            w.window->set_state(c.state);
            if (help_open) w.click("help-button");
            // Help, Website and Release Notes are expected enabled in every state, hidden or not,
            // and no button, the help toggle included, is checkable or checked.
            for (const char* button : BUTTONS) {
                QAccessibleInterface* found = accessible(w, button);
                ASSERT_NE(found, nullptr);
                const QAccessible::State state = found->state();
                const bool expected = button == std::string("start-button")  ? c.start_enabled
                                      : button == std::string("exit-button") ? c.exit_enabled
                                                                             : true;
                EXPECT_EQ(flag(!state.disabled), flag(expected)) << button;
                EXPECT_EQ(flag(state.checkable), "false") << button;
                EXPECT_EQ(flag(state.checked), "false") << button;
            }
        }
    }
}

// ---- The progress bar's range and value ----------------------------------------------

// The range and the value are numbers a screen reader reads through the value
// interface; the value text says the same, and says nothing while busy.
TEST(AccessibleValues, ProgressBarIsTheFractionDoneOfZeroToOneOrNothingWhileBusy) {
    ShownMainWindow w;
    QAccessibleInterface* bar = accessible(w, "progress-bar");
    ASSERT_NE(bar, nullptr);
    // The range and current value are read through the value interface, separately from the value
    // text.
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);

    struct Case {
        float progress;
        bool busy;
        const char* text;
    };
    // 0.1f is shown as "0.1", not as its wider double expansion; while busy the text is empty for
    // any progress.
    const Case cases[] = {
        {0.0f, false, "0"},  {0.25f, false, "0.25"}, {0.1f, false, "0.1"},
        {1.0f, false, "1"},  {0.25f, true, ""},      {0.0f, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << " busy " << c.busy);
        w.window->set_progress(c.progress);
        w.window->set_busy(c.busy);
        EXPECT_EQ(str(bar->text(QAccessible::Value)), c.text);
        // A busy bar has no current value at all, not a value of zero.
        EXPECT_EQ(value->currentValue().isValid(), !c.busy);
        if (!c.busy) {
            // The expected number comes from the expected text, so for 0.1f the value must be
            // exactly the double 0.1, the shortest form of the float.
            EXPECT_EQ(value->currentValue().toDouble(), std::stod(c.text));
        }
        // The range stays, busy or not.
        EXPECT_EQ(number_text(value->maximumValue().toDouble()), "1");
        EXPECT_EQ(number_text(value->minimumValue().toDouble()), "0");
        // A value and nothing to do with it.
        EXPECT_EQ(bar->actionInterface(), nullptr);
    }

    // Assistive technology cannot move the bar.
    w.window->set_busy(false);
    w.window->set_progress(0.5f);
    // The bar's value is read-only for assistive technology: the request is dropped and both the
    // value property and the value text stay at 0.5.
    value->setCurrentValue(0.75);
    EXPECT_EQ(bar->object()->property("value").toDouble(), 0.5);
    EXPECT_EQ(str(bar->text(QAccessible::Value)), "0.5");
}

TEST(NumberText, WritesTheShortestDigitsWithoutExponent) {
    // Below 2^24 (16777216) a value is written at single precision: 1/3 becomes 0.33333334 and
    // 16777215.5 rounds to 16777216. From 2^24 on it is written with double digits, so 16777217
    // and 123456789.125 keep theirs.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {4.0, "4"},
        {-3.0, "-3"},
        {0.25, "0.25"},
        {static_cast<double>(0.1f), "0.1"},  // a float's fraction, not its double expansion
        {0.1, "0.1"},
        {1.0 / 3.0, "0.33333334"},  // single precision below 2^24
        {1e-7, "0.0000001"},
        {16777215.5, "16777216"},  // rounds to single precision
        {16777216.0, "16777216"},
        {16777217.0, "16777217"},  // from 2^24 on: double precision
        {123456789.125, "123456789.125"},
        {-123456789.125, "-123456789.125"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

// ---- The default action ---------------------------------------------------------------

TEST(AccessibleActions, PressOnHelpTogglesTheHelpPanelAsAClickDoes) {
    ShownMainWindow w;
    show_versions(*w.window);
    // The ready screen's visible set is taken first so the second press can be checked to restore
    // it exactly.
    const std::set<std::string> ready = visible_to_screen_reader(w);

    press(w, "help-button");
    EXPECT_TRUE(w.window->help_shown());
    EXPECT_TRUE(visible_to_screen_reader(w).count("website-button"));
    press(w, "help-button");
    EXPECT_FALSE(w.window->help_shown());
    EXPECT_EQ(visible_to_screen_reader(w), ready);
}

// The default action does not ask whether a button is enabled or shown: in
// Error and Updating it raises start-clicked, which mouse and keyboard cannot.
TEST(AccessibleActions, PressRaisesEachButtonsCallbackInEveryState) {
    for (bool help_open : {false, true}) {
        for (UpdateState state : {UpdateState::Ready, UpdateState::Updating, UpdateState::Error,
                                  UpdateState::Done}) {
            SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state) << " help "
                                            << help_open);
            ShownMainWindow w;
            show_versions(*w.window);
            w.window->set_state(state);
            if (help_open) w.click("help-button");
            // Raised is attached after the state is set, so only the presses below can add names.
            Raised raised(*w.window);
            for (const char* button : {"start-button", "exit-button", "website-button",
                                       "release-notes-button"})
                press(w, button);
            // One name per press, in press order, whatever the state or the help panel; the
            // presses change neither the state nor whether help is shown.
            EXPECT_EQ(raised.names,
                      (std::vector<std::string>{"start", "exit", "website", "release-notes"}));
            EXPECT_EQ(w.window->state(), state);
            EXPECT_EQ(w.window->help_shown(), help_open);
        }
    }
}

TEST(AccessibleActions, NoOtherActionDoesAnything) {
    ShownMainWindow w;
    show_versions(*w.window);
    w.window->set_progress(0.5f);
    Raised raised(*w.window);
    // Focus is taken before any action runs, so a focus change by any of them shows up at the end.
    QQuickItem* focus_before = w.quick()->activeFocusItem();

    for (QAccessibleInterface* element : presented(w)) {
        const std::string name = str(element->object()->objectName());
        QAccessibleActionInterface* actions = element->actionInterface();
        const bool is_button = element->role() == QAccessible::Button;
        // Exactly the buttons have an action interface, and each offers only press.
        ASSERT_EQ(actions != nullptr, is_button) << name;
        if (!is_button) continue;
        EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()})
            << name;
        // Press is left out; the rest include "Bogus", a name no interface offers.
        for (const QString& other :
             {QAccessibleActionInterface::setFocusAction(), QAccessibleActionInterface::toggleAction(),
              QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction(),
              QAccessibleActionInterface::showMenuAction(), QString("Bogus")})
            actions->doAction(other);
    }
    // After all those actions no callback was raised, help is still closed, the progress is still
    // 0.5 and the focus has not moved.
    EXPECT_TRUE(raised.names.empty());
    EXPECT_FALSE(w.window->help_shown());
    EXPECT_EQ(w.window->progress(), 0.5f);
    EXPECT_EQ(w.quick()->activeFocusItem(), focus_before);
}

}  // namespace
