// The real window on the offscreen platform: what each screen shows, where
// every element stands, and what clicks do.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>
#include <QQmlProperty>
#include <QUrl>

#include "quorvell/ui/layout/box_layout.hpp"
#include "support/shown_main_window.hpp"

namespace {

using quorvell::testing::ShownMainWindow;
using quorvell::ui::MainWindow;
using quorvell::ui::UpdateState;
namespace layout = quorvell::layout;

// The multi-line connection error, used as the ordinary case in the geometry test and as the start
// of the oversized message in the texts test.
constexpr const char* CONNECTION_ERROR_TEXT =
    "Error connecting to Korvanta 6.\nPlease ensure it is connected\nto the computer with a USB "
    "cable.\n\nTurn the synth off and on again,\ndetach the USB cable and attach it again\nthen "
    "try running the update again.";

// The elements whose visibility tells the screens apart.
const std::vector<std::string> SHOWN_ELEMENTS = {
    "help-button",   "connecting-text", "website-button", "release-notes-button",
    "about-badge",   "prompt-text",     "current-version-text", "stage-line",
    "progress-bar",  "error-message",   "done-text",      "start-button",
    "exit-button"};

// Gathers the names in SHOWN_ELEMENTS whose items are visible. QQuickItem::isVisible is effective
// visibility, so an item inside a hidden group counts as hidden, and screens compare as plain
// sets.
std::set<std::string> shown(const ShownMainWindow& w) {
    std::set<std::string> names;
    for (const std::string& name : SHOWN_ELEMENTS)
        if (w.item(name.c_str())->isVisible()) names.insert(name);
    return names;
}

// Reads icon.source as a URL and keeps only the file name, so the checks do not depend on the
// resource path prefix.
std::string icon_file(const ShownMainWindow& w) {
    return QQmlProperty::read(w.item("help-button"), "icon.source").toUrl().fileName().toStdString();
}

std::string text_of(const ShownMainWindow& w, const char* name) {
    return w.item(name)->property("text").toString().toStdString();
}

// A non-empty current version ends the connecting screen, so most set-ups call this before
// choosing a state.
void show_versions(MainWindow& window) {
    window.set_current_version("V1.4");
    window.set_new_version("V1.5");
}

// ---- Screens ----------------------------------------------------------------------------

TEST(WindowScreens, EachScreenShowsItsElementsButtonsAndIcon) {
    // One expected screen: set_up brings a fresh window into it, then the visible set, the start
    // and exit enabled flags and the help icon file are compared.
    struct Screen {
        const char* name;
        std::function<void(ShownMainWindow&)> set_up;
        std::set<std::string> shown;
        bool start_enabled;
        bool exit_enabled;
        const char* icon;
    };
    const std::set<std::string> ready_view = {"help-button", "prompt-text", "current-version-text",
                                              "start-button", "exit-button"};
    // The connecting screen needs no set-up because a fresh window has an empty current version;
    // start and exit are not shown there but still report enabled.
    const Screen screens[] = {
        {"connecting", [](ShownMainWindow&) {}, {"connecting-text"}, true, true, "help.svg"},
        {"ready", [](ShownMainWindow& w) { show_versions(*w.window); }, ready_view, true, true,
         "help.svg"},
        {"updating",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.window->set_state(UpdateState::Updating);
         },
         {"help-button", "stage-line", "progress-bar", "start-button", "exit-button"}, false,
         false, "help.svg"},
        {"error",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.window->set_state(UpdateState::Error);
         },
         {"help-button", "error-message", "start-button", "exit-button"}, false, true,
         "help.svg"},
        {"done",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.window->set_state(UpdateState::Done);
         },
         {"help-button", "done-text", "start-button", "exit-button"}, false, true, "help.svg"},
        // The buttons' enabled flags follow the state also while the help
        // panel hides them.
        {"help over updating",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             w.window->set_state(UpdateState::Updating);
             w.click("help-button");
         },
         {"help-button", "website-button", "release-notes-button", "about-badge"}, false, false,
         "close.svg"},
        {"connecting again",
         [](ShownMainWindow& w) {
             show_versions(*w.window);
             // Clearing the version after it was set returns to the connecting screen, with the
             // same flags as a fresh window.
             w.window->set_current_version("");
         },
         {"connecting-text"}, true, true, "help.svg"},
    };
    // Each screen gets its own ShownMainWindow, so no state carries from one case into the next.
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        ShownMainWindow w;
        screen.set_up(w);
        EXPECT_EQ(shown(w), screen.shown);
        EXPECT_EQ(w.item("start-button")->isEnabled(), screen.start_enabled);
        EXPECT_EQ(w.item("exit-button")->isEnabled(), screen.exit_enabled);
        EXPECT_EQ(icon_file(w), screen.icon);
        // Help and the two links never depend on the state.
        EXPECT_TRUE(w.item("help-button")->isEnabled());
        EXPECT_TRUE(w.item("website-button")->isEnabled());
        EXPECT_TRUE(w.item("release-notes-button")->isEnabled());
    }
}

// Help is a toggle. In each of the three states, the first click opens the panel and swaps the
// icon, and the second brings back exactly the visible set recorded before.
TEST(WindowScreens, TwoHelpClicksRestoreTheScreen) {
    for (UpdateState state : {UpdateState::Ready, UpdateState::Updating, UpdateState::Error}) {
        SCOPED_TRACE(static_cast<int>(state));
        ShownMainWindow w;
        show_versions(*w.window);
        w.window->set_state(state);
        const std::set<std::string> before = shown(w);

        w.click("help-button");
        EXPECT_TRUE(w.window->help_shown());
        EXPECT_EQ(icon_file(w), "close.svg");
        // This only asserts that opening help changed something; the exact sets with help open are
        // checked in the screens test.
        EXPECT_NE(shown(w), before);

        w.click("help-button");
        EXPECT_FALSE(w.window->help_shown());
        EXPECT_EQ(icon_file(w), "help.svg");
        EXPECT_EQ(shown(w), before);
    }
}

TEST(WindowScreens, HiddenHelpButtonTakesNoClickWhileConnecting) {
    ShownMainWindow w;
    w.click("help-button");  // where it will be; its group hides it
    // The click lands where the button would be, but an item hidden through its parent takes no
    // input, so help stays closed.
    EXPECT_FALSE(w.window->help_shown());
    EXPECT_EQ(shown(w), std::set<std::string>{"connecting-text"});
}

// ---- Clicks -----------------------------------------------------------------------------

TEST(WindowClicks, EachButtonRaisesItsOwnCallbackWhereInputReachesIt) {
    struct Case {
        UpdateState state;
        bool help_open;
        std::vector<std::string> raised;  // after clicking every button once
    };
    // raised lists callbacks in click order: start, exit, website, release notes. A disabled or
    // hidden button adds nothing, so during an update with help closed the list is empty.
    const Case cases[] = {
        {UpdateState::Ready, false, {"start", "exit"}},
        {UpdateState::Updating, false, {}},
        {UpdateState::Error, false, {"exit"}},
        {UpdateState::Done, false, {"exit"}},
        // The links are never disabled, also not during an update.
        {UpdateState::Ready, true, {"website", "release-notes"}},
        {UpdateState::Updating, true, {"website", "release-notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.state) << " help " << c.help_open);
        ShownMainWindow w;
        show_versions(*w.window);
        w.window->set_state(c.state);
        std::vector<std::string> raised;
        w.window->on_start_clicked([&] { raised.push_back("start"); });
        w.window->on_exit_clicked([&] { raised.push_back("exit"); });
        w.window->on_website_clicked([&] { raised.push_back("website"); });
        w.window->on_release_notes_clicked([&] { raised.push_back("release-notes"); });
        // Opening help hides start and exit and shows the two links, which is why the help-open
        // cases raise only website and release-notes.
        if (c.help_open) w.click("help-button");

        // Every button is clicked in every case, hidden ones included, so the result also shows
        // that hidden buttons raise nothing.
        for (const char* button :
             {"start-button", "exit-button", "website-button", "release-notes-button"})
            w.click(button);
        EXPECT_EQ(raised, c.raised);
    }
}

TEST(WindowClicks, AClickWithoutAHandlerChangesNothing) {
    ShownMainWindow w;
    show_versions(*w.window);
    w.window->set_status_text("Erasing...");
    // Collects every readable property plus the visible set into one tuple, so a single comparison
    // catches any change.
    auto snapshot = [&] {
        return std::make_tuple(w.window->state(), w.window->help_shown(), w.window->connecting(),
                               w.window->current_version(), w.window->new_version(),
                               w.window->stage(), w.window->stage_count(),
                               w.window->status_text(), w.window->error_text(),
                               w.window->progress(), w.window->busy(), shown(w));
    };
    const auto before = snapshot();
    w.click("start-button");
    w.click("exit-button");
    EXPECT_EQ(snapshot(), before);

    // Help is opened first because the link buttons take clicks only while the panel shows; the
    // snapshot taken then is the baseline for them.
    w.click("help-button");
    const auto help_open = snapshot();
    w.click("website-button");
    w.click("release-notes-button");
    EXPECT_EQ(snapshot(), help_open);
}

// ---- Texts ------------------------------------------------------------------------------

TEST(WindowTexts, ConnectingSuffixFollowsTheAnimationClock) {
    struct Case {
        std::uint64_t t;
        const char* text;
    };
    // The suffix cycles every 1500 ms in three steps, and each boundary belongs to the earlier
    // step. 0 and 500 show one dot, 501 and 1000 two, 1001 and 1499 three, and 1500 starts over.
    // The last case, 3000 cycles plus 700 ms, checks that large clock values wrap the same way.
    // Each text is padded with spaces to one length.
    const Case cases[] = {
        {0, "Connecting.  "},         {500, "Connecting.  "},      {501, "Connecting.. "},
        {1000, "Connecting.. "},      {1001, "Connecting..."},     {1499, "Connecting..."},
        {1500, "Connecting.  "},      {3000u * 1500 + 700, "Connecting.. "},
    };
    ShownMainWindow w;
    QQuickItem* text = w.item("connecting-text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // Replaces the time source with a fixed value; the text is read straight after, so it must
        // follow the clock without waiting for a frame.
        w.window->set_animation_clock([t = c.t] { return t; });
        EXPECT_EQ(text_of(w, "connecting-text"), c.text);
        // Re-centred for whatever width the text has now.
        EXPECT_EQ(text->width(), std::ceil(text->implicitWidth()));
        // Centring uses the full 400 by 300 window, not the content area, because the connecting
        // text's group sits at the window origin.
        EXPECT_EQ(text->x(), (400 - text->width()) * 0.5);
        EXPECT_EQ(text->y(), (300 - text->height()) * 0.5);
    }
}

TEST(WindowTexts, StageLineAndVersionsFollowTheirProperties) {
    ShownMainWindow w;
    // With stage 1 of 4 and an empty status, the line is stage/count, a space, then the status,
    // hence the trailing space.
    EXPECT_EQ(text_of(w, "stage-line"), "1/4 ");
    w.window->set_stage(2);
    w.window->set_status_text("Programming...");
    EXPECT_EQ(text_of(w, "stage-line"), "2/4 Programming...");
    // Stage values are shown as given, even a negative one against a larger count.
    w.window->set_stage(-3);
    w.window->set_stage_count(12);
    w.window->set_status_text("");
    EXPECT_EQ(text_of(w, "stage-line"), "-3/12 ");

    // Shown as they are: a version is never read as markup.
    w.window->set_current_version("<b>1.4</b>");
    w.window->set_new_version("V1.5 (DOWNGRADING!)");
    EXPECT_EQ(text_of(w, "current-version-text"), "<b>1.4</b>");
    EXPECT_EQ(w.item("current-version-text")->property("textFormat").toInt(), 0 /* PlainText */);
    EXPECT_EQ(text_of(w, "new-version-text"), "V1.5 (DOWNGRADING!)");
}

TEST(WindowTexts, LongErrorTextIsCentredPastTheAreaWithItsLinesLeftAligned) {
    ShownMainWindow w;
    show_versions(*w.window);
    // The extra long line and trailing newlines make the message wider than the 384 px and taller
    // than the 170 px content area.
    const std::string text = std::string(CONNECTION_ERROR_TEXT) +
                             "\nand if that does not help, write to us with the log file attached"
                             "\n\n\n\n\n";
    w.window->set_error_text(text);
    w.window->set_state(UpdateState::Error);

    QQuickItem* message = w.item("error-message");
    EXPECT_EQ(text_of(w, "error-message"), text);
    EXPECT_TRUE(message->isVisible());
    // The size is the implicit size rounded up, the same rounding expect_geometry uses.
    EXPECT_EQ(message->width(), std::ceil(message->implicitWidth()));
    EXPECT_EQ(message->height(), std::ceil(message->implicitHeight()));
    EXPECT_GT(message->width(), 384);
    EXPECT_GT(message->height(), 170);
    // Content-area coordinates: sticks out equally on both sides.
    EXPECT_LT(message->x(), 0);
    EXPECT_LT(message->y(), 0);
    // Centring with an oversized message gives a negative offset: a width of 420 gives x = (384 -
    // 420) / 2 = -18.
    EXPECT_EQ(message->x(), (384 - message->width()) * 0.5);
    EXPECT_EQ(message->y(), (170 - message->height()) * 0.5);
    EXPECT_EQ(message->property("horizontalAlignment").toInt(), int(Qt::AlignLeft));

    // Nothing else moves, and the window keeps its fixed size.
    EXPECT_EQ(w.item("content-area")->mapToScene({0, 0}), QPointF(8, 31));
    EXPECT_EQ(w.item("button-row")->mapToScene({0, 0}), QPointF(8, 209));
    EXPECT_EQ(w.quick()->minimumSize(), QSize(400, 300));
    EXPECT_EQ(w.quick()->maximumSize(), QSize(400, 300));
    EXPECT_EQ(w.quick()->size(), QSize(400, 300));
}

TEST(WindowTexts, ProgressBarFollowsProgressAndBusy) {
    ShownMainWindow w;
    QQuickItem* bar = w.item("progress-bar");
    w.window->set_progress(0.5f);
    // position is the fraction of the bar's range, so it equals the value only because the range
    // runs from 0 to 1.
    EXPECT_EQ(bar->property("value").toDouble(), 0.5);
    EXPECT_FALSE(bar->property("indeterminate").toBool());
    EXPECT_DOUBLE_EQ(bar->property("position").toDouble(), 0.5);
    w.window->set_progress(1.0f);
    // busy turns the bar indeterminate whatever the progress value is.
    w.window->set_busy(true);
    EXPECT_TRUE(bar->property("indeterminate").toBool());
    w.window->set_progress(1.7f);  // the bar keeps to its range
    EXPECT_EQ(bar->property("value").toDouble(), 1.0);
}

// ---- Type ---------------------------------------------------------------------------

// The geometry tests measure the texts as they are, so a change of size or
// weight moves everything consistently and passes them: the look itself is
// checked here, element by element, on the live window.
TEST(WindowLook, EveryTextHasItsSizeWeightAndAlignment) {
    struct Look {
        const char* name;
        int pixel_size;
        int weight;  // QFont::Normal where the window leaves it unset
        Qt::Alignment horizontal;
    };
    // Weights are on the QFont scale, where 600 is DemiBold and 800 ExtraBold; the version labels
    // are left at the default.
    const Look looks[] = {
        {"connecting-text", 20, 600, Qt::AlignHCenter},
        {"prompt-text", 20, 600, Qt::AlignHCenter},
        {"updating-version-label", 16, QFont::Normal, Qt::AlignHCenter},
        {"current-version-text", 16, 800, Qt::AlignHCenter},
        {"to-label", 16, QFont::Normal, Qt::AlignHCenter},
        {"new-version-text", 16, 800, Qt::AlignHCenter},
        {"stage-line", 20, 600, Qt::AlignLeft},
        {"error-message", 18, 600, Qt::AlignLeft},
        {"done-text", 20, 600, Qt::AlignLeft},
    };
    ShownMainWindow w;
    // The application's default font is read once as the reference family that every text must
    // share.
    const QFont standard = QGuiApplication::font();
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        QQuickItem* text = w.item(look.name);
        ASSERT_NE(text, nullptr);
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), look.pixel_size);
        EXPECT_EQ(font.weight(), look.weight);
        // As drawn: mirroring for a right-to-left language would turn it.
        EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(look.horizontal));
        // Every text aligns to the top of its own box.
        EXPECT_EQ(text->property("verticalAlignment").toInt(), int(Qt::AlignTop));
        // The window names no font: every text is in the toolkit's own face.
        EXPECT_EQ(font.family().toStdString(), standard.family().toStdString());
        EXPECT_EQ(font.style(), QFont::StyleNormal);
    }
}

// ---- Icons and colours ----------------------------------------------------------------

TEST(WindowLook, IconsAreTheEmbeddedSvgDocumentsAndDecode) {
    struct Icon {
        const char* file;
        qint64 bytes;
    };
    // Byte counts pin the exact embedded documents, so any edit to an icon file fails here.
    for (const Icon& icon : {Icon{"close.svg", 299}, Icon{"help.svg", 365}}) {
        SCOPED_TRACE(icon.file);
        QFile file(QStringLiteral(":/qt/qml/Quorvell/Ui/icons/") + QString::fromLatin1(icon.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.size(), icon.bytes);
        // currentColor makes the stroke take the colour of the context the SVG is drawn in, rather
        // than a fixed colour.
        EXPECT_TRUE(bytes.contains("stroke=\"currentColor\""));
        QBuffer buffer(&bytes);
        // Decoding with the svg format needs the SVG image plugin; on a null image the reader's
        // error is printed.
        QImageReader reader(&buffer, "svg");
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        // 24 by 24 is the size the documents give themselves, since the reader is given no scaled
        // size.
        EXPECT_EQ(image.size(), QSize(24, 24));
    }

    // And the button shows it: its icon image has loaded.
    ShownMainWindow w;
    show_versions(*w.window);
    // The button draws its icon with an Image child; a positive implicit width rules out an image
    // that loaded but is empty.
    auto icon_loaded = [&] {
        for (QQuickItem* part : w.item("help-button")->findChildren<QQuickItem*>())
            if (part->inherits("QQuickImage") && part->property("status").toInt() == 1 /* Ready */ &&
                part->implicitWidth() > 0)
                return true;
        return false;
    };
    // The click at the end of each pass toggles help, so the second pass expects the close icon.
    for (const char* expected : {"help.svg", "close.svg"}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(icon_file(w), expected);
        // qWaitFor runs the event loop until the predicate holds or its timeout passes, since the
        // image may load asynchronously.
        EXPECT_TRUE(QTest::qWaitFor(icon_loaded));
        w.click("help-button");
    }
}

TEST(WindowLook, ColoursFollowTheSystemScheme) {
    const QPalette system = QGuiApplication::palette();
    struct Scheme {
        const char* name;
        QColor window;
        QColor background;
        QColor text;
    };
    // Only the Window role of the palette changes between the cases. Each case gives the
    // background the window itself must show and the text colour, white for dark and translucent
    // black for light.
    const Scheme schemes[] = {
        {"dark", QColor("#2a2a2a"), QColor("#1c1c1c"), QColor(255, 255, 255, 255)},
        {"light", QColor("#efefef"), QColor("#fafafa"), QColor(0, 0, 0, 230)},
    };
    ShownMainWindow w;
    show_versions(*w.window);
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        QPalette palette = system;
        palette.setColor(QPalette::Window, scheme.window);
        QGuiApplication::setPalette(palette);
        // The background checked is the window's own colour for the scheme, not the palette's
        // Window colour that was set.
        EXPECT_EQ(w.quick()->color(), scheme.background);
        for (const char* text : {"connecting-text", "prompt-text", "updating-version-label",
                                 "current-version-text", "to-label", "new-version-text",
                                 "stage-line", "error-message", "done-text"})
            EXPECT_EQ(w.item(text)->property("color").value<QColor>(), scheme.text) << text;

        // The progress bar's fill stands out from the window, and its track
        // lies between the two, so the filled share is the one that shows.
        auto* bar_palette = qvariant_cast<QObject*>(w.item("progress-bar")->property("palette"));
        ASSERT_NE(bar_palette, nullptr);
        const double fill = bar_palette->property("dark").value<QColor>().lightnessF();
        const double track = bar_palette->property("midlight").value<QColor>().lightnessF();
        const double window = scheme.background.lightnessF();
        // lightnessF runs from 0 to 1, so a gap over 0.5 means strong contrast; the track must lie
        // closer to the background than the fill does.
        EXPECT_GT(std::abs(fill - window), 0.5);
        EXPECT_LT(std::abs(track - window), std::abs(fill - window));
    }
    // The application palette is global, so it is restored to keep other tests on the system
    // scheme.
    QGuiApplication::setPalette(system);
}

// ---- Geometry ---------------------------------------------------------------------------

struct Box {
    // A plain value box, so expected and measured geometry compare with the defaulted == and print
    // readably on failure.
    double x, y, width, height;
    friend bool operator==(const Box&, const Box&) = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << ", " << b.y << ") " << b.width << " x " << b.height;
}

layout::SizeConstraint text_height(QQuickItem* text) {
    // A text's cell in a vertical box is its implicit height passed through the layout library's
    // text constraint.
    return layout::text_constraint(static_cast<float>(text->implicitHeight()));
}

// A push button's cell in the button row, from what the button reports.
layout::SizeConstraint button_width_cell(QQuickItem* button) {
    const double content = button->property("implicitContentWidth").toDouble() +
                           button->property("leftPadding").toDouble() +
                           button->property("rightPadding").toDouble();
    // The minimum is content plus padding, but never below 32; the preferred width is the button's
    // implicit width.
    return {.minimum = std::max(32.0f, static_cast<float>(content)),
            .preferred = static_cast<float>(button->implicitWidth())};
}

// Where every named element stands in the window, worked out from the
// elements' measured sizes with the layout rules; then read back.
void expect_geometry(const ShownMainWindow& w) {
    auto item = [&](const char* name) { return w.item(name); };
    auto natural = [](QQuickItem* text) {
        return std::make_pair(std::ceil(text->implicitWidth()), std::ceil(text->implicitHeight()));
    };
    std::map<std::string, Box> expected;

    // Groups that only show or hide their children have no size and sit at the origin; the four
    // view groups sit at the content area's corner (8, 31).
    for (const char* group : {"help-button-group", "connecting-text-group", "help-panel",
                              "main-column"})
        expected[group] = {0, 0, 0, 0};
    for (const char* group : {"ready-view", "updating-view", "error-view", "done-view"})
        expected[group] = {8, 31, 0, 0};

    // Fixed boxes in the 400 by 300 window: help 50 by 30 in the top-right corner, the link row
    // across the middle with two 120-wide buttons, and the badge 100 by 100 in the bottom-right
    // corner.
    expected["help-button"] = {350, 0, 50, 30};
    const auto [cw, ch] = natural(item("connecting-text"));
    expected["connecting-text"] = {(400 - cw) * 0.5, (300 - ch) * 0.5, cw, ch};
    expected["link-row"] = {0, 115, 400, 70};
    expected["website-button"] = {76, 123, 120, 50};
    expected["release-notes-button"] = {204, 123, 120, 50};
    expected["about-badge"] = {300, 200, 100, 100};
    // 400 less 8 px on each side gives 384; the area runs from y = 31 to 201 (170 high), then an 8
    // px gap leads to the 60-high button row at 209.
    expected["content-area"] = {8, 31, 384, 170};
    expected["button-row"] = {8, 209, 384, 60};

    const char* ready_texts[] = {"prompt-text", "updating-version-label", "current-version-text",
                                 "to-label", "new-version-text"};
    std::vector<layout::SizeConstraint> ready_cells;
    for (const char* text : ready_texts) ready_cells.push_back(text_height(item(text)));
    // A fixed 10 px gap goes after the prompt, before the version lines; it is the only cell given
    // stretch.
    ready_cells.insert(ready_cells.begin() + 1, {.maximum = 10, .minimum = 10, .stretch = 1});
    // Each result holds an offset and a size per cell, hence indices 2k and 2k+1. The texts span x
    // = 16 and width 368, the content area less 8 px on each side.
    const layout::LayoutResult ready =
        layout::solve_box_layout(170, 8, {8, 8}, layout::Alignment::Centre, ready_cells);
    const char* ready_names[] = {"prompt-text", "version-gap", "updating-version-label",
                                 "current-version-text", "to-label", "new-version-text"};
    for (std::size_t k = 0; k < 6; ++k)
        expected[ready_names[k]] = {16, 31 + ready[2 * k], 368, ready[2 * k + 1]};

    // The updating view stacks the stage line over a fixed 25 px progress bar in the same 170 px
    // column.
    const layout::LayoutResult updating = layout::solve_box_layout(
        170, 8, {8, 8}, layout::Alignment::Centre,
        std::vector<layout::SizeConstraint>{text_height(item("stage-line")),
                                            {.maximum = 25, .minimum = 25}});
    expected["stage-line"] = {16, 31 + updating[0], 368, updating[1]};
    expected["progress-bar"] = {16, 31 + updating[2], 368, 25};

    // Error and done texts are centred in the content area at their natural size, which gives
    // offsets before 8 and 31 when they overflow.
    for (const char* centred : {"error-message", "done-text"}) {
        const auto [width, height] = natural(item(centred));
        expected[centred] = {8 + (384 - width) * 0.5, 31 + (170 - height) * 0.5, width, height};
    }

    // Stretch alignment lets the two buttons widen to fill the 384 px row. y = 217 and height 44
    // are the row at 209 and 60 high, less 8 px above and below.
    const layout::LayoutResult buttons = layout::solve_box_layout(
        384, 8, {8, 8}, layout::Alignment::Stretch,
        std::vector<layout::SizeConstraint>{button_width_cell(item("start-button")),
                                            button_width_cell(item("exit-button"))});
    expected["start-button"] = {8 + buttons[0], 217, buttons[1], 44};
    expected["exit-button"] = {8 + buttons[2], 217, buttons[3], 44};

    // Boxes are compared in scene coordinates, so a wrong parent offset fails as well as a wrong
    // size.
    for (const auto& [name, box] : expected) {
        QQuickItem* element = item(name.c_str());
        const QPointF origin = element->mapToScene({0, 0});
        EXPECT_EQ((Box{origin.x(), origin.y(), element->width(), element->height()}), box) << name;
    }
}

TEST(WindowGeometry, EveryElementStandsWhereTheLayoutsPutIt) {
    struct Texts {
        const char* what;
        const char* current_version;
        const char* status;
        const char* error;
        bool ready_view_overflows;
    };
    // The tall case makes the five ready texts over 104 px high together; the short case stays
    // below.
    const Texts cases[] = {
        {"short texts", "V1.4", "Programming...", CONNECTION_ERROR_TEXT, false},
        // Five lines of version: the ready view starts at its padding and runs past its end.
        {"tall texts", "V1.4\nbeta\nbuild 7\nfrom the\nfactory", "Erasing...\n(slow)", "Failed",
         true},
    };
    for (const Texts& c : cases) {
        SCOPED_TRACE(c.what);
        ShownMainWindow w;
        // A fixed clock pins the connecting text to three dots, so its width is the same when
        // measured and when checked.
        w.window->set_animation_clock([] { return std::uint64_t{1200}; });
        expect_geometry(w);  // before any text is set, too

        w.window->set_current_version(c.current_version);
        w.window->set_new_version("V1.5");
        w.window->set_status_text(c.status);
        w.window->set_error_text(c.error);
        double heights = 0;
        for (const char* text : {"prompt-text", "updating-version-label", "current-version-text",
                                 "to-label", "new-version-text"})
            heights += std::ceil(w.item(text)->implicitHeight());
        // 104 is what the ready column leaves for its texts: 170 less 16 padding, less five 8 px
        // spacings between six cells (40) and the 10 px gap. The assertion checks that each case
        // really exercises the overflow it claims.
        ASSERT_EQ(heights >= 104, c.ready_view_overflows) << heights;
        expect_geometry(w);
    }
}

}  // namespace
