import QtQuick
import QtQuick.Controls
import Quorvell.Ui

// The updater's one window. Everything it shows follows from the root
// properties below; requests that the application must answer leave through
// the four signals. Every varying value is a binding, so it is computed again
// exactly when something it reads has changed.
Window {
    id: root
    objectName: "main-window"

    // 0 Ready, 1 Updating, 2 Error, 3 Done
    property int updateState: 0
    readonly property bool connecting: currentVersion.length === 0
    property bool helpShown: false
    property string currentVersion: ""
    property string newVersion: ""
    property int stage: 1
    property int stageCount: 4
    property string statusText: ""
    property string errorText: ""
    property real progress: 0
    property bool busy: false

    signal startClicked()
    signal exitClicked()
    signal websiteClicked()
    signal releaseNotesClicked()

    title: "Korvanta 6 Firmware Update"
    width: 400
    height: 300
    // Fixed whatever the merged constraints below would prefer: the window
    // cannot be resized.
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 300
    maximumHeight: 300
    color: window_background

    // ---- Colours --------------------------------------------------------

    SystemPalette { id: system_palette }
    // Qt 6.4 does not report the system colour scheme itself, but the platform
    // palette follows it: a dark window colour means a dark scheme. The
    // palette is watched, so a change of scheme recolours the window.
    readonly property bool dark_scheme: system_palette.window.hslLightness < 0.5
    readonly property color window_background: dark_scheme ? "#1c1c1c" : "#fafafa"
    readonly property color palette_foreground: dark_scheme ? "#ffffff" : Qt.rgba(0, 0, 0, 230 / 255)

    // ---- Which screen -----------------------------------------------------

    readonly property bool help_button_hidden: connecting
    readonly property bool connecting_text_hidden: !connecting
    readonly property bool help_panel_hidden: !helpShown
    readonly property bool main_column_visible: !helpShown && !connecting
    readonly property bool main_column_hidden: !main_column_visible
    readonly property bool ready_view_hidden: updateState !== 0
    // Hides the updating view and enables Exit.
    readonly property bool state_not_updating: updateState !== 1
    readonly property bool error_view_hidden: updateState !== 2
    readonly property bool done_view_hidden: updateState !== 3
    readonly property bool start_button_enabled: updateState === 0

    // ---- Texts and icons --------------------------------------------------

    // Runs while the connecting text is shown, so the suffix keeps moving.
    AnimationClock {
        id: animation_clock
        objectName: "animation-clock"
        running: root.connecting
    }
    // "Connecting." with a suffix that cycles every 1.5 s: two blanks up to
    // 500 ms, one point up to 1000 ms, then two points. Blanks rather than
    // nothing keep the text's width steady.
    readonly property string connecting_text_text: {
        const r = animation_clock.milliseconds % 1500
        return "Connecting." + (r > 1000 ? ".." : r > 500 ? ". " : "  ")
    }
    readonly property string stage_line_text:
        String(stage) + "/" + String(stageCount) + " " + statusText
    readonly property url help_button_icon: helpShown ? "icons/close.svg" : "icons/help.svg"

    // ---- Clicks -----------------------------------------------------------

    function toggle_help() { helpShown = !helpShown }
    function forward_website_clicked() { websiteClicked() }
    function forward_release_notes_clicked() { releaseNotesClicked() }
    function forward_start_clicked() { startClicked() }
    function forward_exit_clicked() { exitClicked() }

    // ---- Layouts ----------------------------------------------------------
    // Every row and column: spacing 8, padding 8 on each side.

    readonly property real layout_spacing: 8
    readonly property real layout_padding: 8

    // A cell held at `size` whatever the element prefers.
    function pinned(size, own, stretch) {
        return BoxLayout.constraint(size, own.maximumPercentage, size, own.minimumPercentage,
                                    own.preferred, stretch)
    }
    // A push button's cell: never narrower (or lower) than 32 or its content.
    function button_cell(own, content_minimum) {
        return BoxLayout.constraint(own.maximum, own.maximumPercentage,
                                    Math.max(32, content_minimum), own.minimumPercentage,
                                    own.preferred, 0)
    }
    function solve(main_size, alignment, cells) {
        return BoxLayout.solve(main_size, layout_spacing, layout_padding, layout_padding,
                               alignment, cells)
    }
    function main_axis(cells, alignment) {
        return BoxLayout.mainAxis(cells, layout_spacing, layout_padding, layout_padding, alignment)
    }
    function cross_axis(cells) {
        return BoxLayout.crossAxis(cells, layout_padding, layout_padding)
    }

    readonly property var link_row_cells: [
        pinned(120, website_button.horizontal_info, 0),
        pinned(120, release_notes_button.horizontal_info, 0)
    ]
    readonly property var main_column_cells: [
        pinned(170, content_area_vertical_info, content_area_vertical_info.stretch),
        pinned(60, button_row_vertical_info, button_row_vertical_info.stretch)
    ]
    readonly property var ready_view_cells: [
        prompt_text.vertical_info,
        BoxLayout.constraint(10, 100, 10, 0, 0, 1),
        updating_version_label.vertical_info,
        current_version_text.vertical_info,
        to_label.vertical_info,
        new_version_text.vertical_info
    ]
    readonly property var updating_view_cells: [
        stage_line.vertical_info,
        BoxLayout.constraint(25, 100, 25, 0, 0, 0)
    ]
    readonly property var button_row_cells: [
        button_cell(start_button.horizontal_info, start_button.content_min_width),
        button_cell(exit_button.horizontal_info, exit_button.content_min_width)
    ]

    readonly property var link_row_solve: solve(400, BoxLayout.Centre, link_row_cells)
    readonly property var main_column_solve: solve(300, BoxLayout.Centre, main_column_cells)
    readonly property var ready_view_solve: solve(170, BoxLayout.Centre, ready_view_cells)
    readonly property var updating_view_solve: solve(170, BoxLayout.Centre, updating_view_cells)
    readonly property var button_row_solve: solve(384, BoxLayout.Stretch, button_row_cells)

    readonly property sizeConstraint link_row_horizontal_info:
        main_axis(link_row_cells, BoxLayout.Centre)
    readonly property sizeConstraint link_row_vertical_info: cross_axis([
        pinned(50, website_button.vertical_info, 0),
        pinned(50, release_notes_button.vertical_info, 0)
    ])
    readonly property sizeConstraint main_column_vertical_info:
        main_axis(main_column_cells, BoxLayout.Centre)
    readonly property sizeConstraint main_column_horizontal_info:
        cross_axis([content_area_horizontal_info, button_row_horizontal_info])
    readonly property sizeConstraint ready_view_vertical_info:
        main_axis(ready_view_cells, BoxLayout.Centre)
    readonly property sizeConstraint ready_view_horizontal_info: cross_axis([
        prompt_text.horizontal_info,
        BoxLayout.unconstrained(1),
        updating_version_label.horizontal_info,
        current_version_text.horizontal_info,
        to_label.horizontal_info,
        new_version_text.horizontal_info
    ])
    readonly property sizeConstraint updating_view_vertical_info:
        main_axis(updating_view_cells, BoxLayout.Centre)
    readonly property sizeConstraint updating_view_horizontal_info:
        cross_axis([stage_line.horizontal_info, BoxLayout.unconstrained(1)])
    readonly property sizeConstraint button_row_horizontal_info:
        main_axis(button_row_cells, BoxLayout.Stretch)
    readonly property sizeConstraint button_row_vertical_info: cross_axis([
        button_cell(start_button.vertical_info, start_button.content_min_height),
        button_cell(exit_button.vertical_info, exit_button.content_min_height)
    ])
    // All four views count, whichever is shown.
    readonly property sizeConstraint content_area_horizontal_info: BoxLayout.merge([
        BoxLayout.unconstrained(1),
        ready_view_horizontal_info,
        updating_view_horizontal_info,
        error_message.horizontal_info,
        done_text.horizontal_info
    ])
    readonly property sizeConstraint content_area_vertical_info: BoxLayout.merge([
        BoxLayout.unconstrained(1),
        ready_view_vertical_info,
        updating_view_vertical_info,
        error_message.vertical_info,
        done_text.vertical_info
    ])
    readonly property sizeConstraint connecting_text_horizontal_info: connecting_text.horizontal_info
    readonly property sizeConstraint connecting_text_vertical_info: connecting_text.vertical_info
    readonly property sizeConstraint window_horizontal_info: BoxLayout.merge([
        BoxLayout.unconstrained(0),
        connecting_text_horizontal_info,
        link_row_horizontal_info,
        main_column_horizontal_info
    ])
    readonly property sizeConstraint window_vertical_info: BoxLayout.merge([
        BoxLayout.unconstrained(0),
        connecting_text_vertical_info,
        link_row_vertical_info,
        main_column_vertical_info
    ])

    // What the layouts give the elements (entry 2k: position of cell k + 1,
    // entry 2k + 1: its size).
    readonly property real website_button_x: link_row_solve[0]
    readonly property real release_notes_button_x: link_row_solve[2]
    readonly property real prompt_text_height: ready_view_solve[1]
    readonly property real updating_version_label_height: ready_view_solve[5]
    readonly property real current_version_text_height: ready_view_solve[7]
    readonly property real to_label_height: ready_view_solve[9]
    readonly property real new_version_text_height: ready_view_solve[11]
    readonly property real stage_line_height: updating_view_solve[1]
    readonly property real progress_bar_y: updating_view_solve[2]
    readonly property real start_button_x: button_row_solve[0]
    readonly property real start_button_width: button_row_solve[1]
    readonly property real exit_button_x: button_row_solve[2]
    readonly property real exit_button_width: button_row_solve[3]

    // The three centred texts take their natural size.
    readonly property real connecting_text_width:
        Math.max(connecting_text.horizontal_info.minimum, connecting_text.horizontal_info.preferred)
    readonly property real connecting_text_height:
        Math.max(connecting_text.vertical_info.minimum, connecting_text.vertical_info.preferred)
    readonly property real error_message_width:
        Math.max(error_message.horizontal_info.minimum, error_message.horizontal_info.preferred)
    readonly property real error_message_height:
        Math.max(error_message.vertical_info.minimum, error_message.vertical_info.preferred)
    readonly property real done_text_width:
        Math.max(done_text.horizontal_info.minimum, done_text.horizontal_info.preferred)
    readonly property real done_text_height:
        Math.max(done_text.vertical_info.minimum, done_text.vertical_info.preferred)

    // ---- Elements ---------------------------------------------------------
    // Sibling order is drawing order. Visibility groups sit at their parent's
    // origin, so the children of help-panel are placed in window coordinates
    // and those of the four views in content-area coordinates.
    // Assistive technology is shown exactly the elements that set an
    // `Accessible` property (the buttons, texts, progress bar and the badge's
    // logo and text), in this order, hidden ones marked invisible.

    VisibilityGroup {
        objectName: "help-button-group"
        hidden: root.help_button_hidden

        PushButton {
            id: help_button
            objectName: "help-button"
            x: 350
            y: 0
            width: 50
            height: 30
            display: AbstractButton.IconOnly
            icon.source: root.help_button_icon
            onClicked: root.toggle_help()
        }
    }

    VisibilityGroup {
        objectName: "connecting-text-group"
        hidden: root.connecting_text_hidden

        MeasuredText {
            id: connecting_text
            objectName: "connecting-text"
            text: root.connecting_text_text
            font.pixelSize: 20
            font.weight: 600
            horizontalAlignment: Text.AlignHCenter
            color: root.palette_foreground
            width: root.connecting_text_width
            height: root.connecting_text_height
            x: (400 - width) * 0.5
            y: (300 - height) * 0.5
        }
    }

    VisibilityGroup {
        objectName: "help-panel"
        hidden: root.help_panel_hidden

        Item {
            objectName: "link-row"
            x: 0
            y: 115
            width: 400
            height: 70

            PushButton {
                id: website_button
                objectName: "website-button"
                text: "Tavelmorrance\nWebsite"
                x: root.website_button_x
                y: 8
                width: 120
                height: 50
                onClicked: root.forward_website_clicked()
            }
            PushButton {
                id: release_notes_button
                objectName: "release-notes-button"
                text: "Release Notes"
                x: root.release_notes_button_x
                y: 8
                width: 120
                height: 50
                onClicked: root.forward_release_notes_clicked()
            }
        }

        AboutBadge {
            objectName: "about-badge"
            x: 300
            y: 200
            width: 100
            height: 100
            textColor: root.palette_foreground
        }
    }

    VisibilityGroup {
        objectName: "main-column"
        hidden: root.main_column_hidden

        Item {
            objectName: "content-area"
            x: 8
            y: root.main_column_solve[0]
            width: 384
            height: 170

            VisibilityGroup {
                objectName: "ready-view"
                hidden: root.ready_view_hidden

                MeasuredText {
                    id: prompt_text
                    objectName: "prompt-text"
                    text: "Press Start to update Korvanta 6"
                    font.pixelSize: 20
                    font.weight: 600
                    horizontalAlignment: Text.AlignHCenter
                    color: root.palette_foreground
                    x: 8
                    y: root.ready_view_solve[0]
                    width: 368
                    height: root.prompt_text_height
                }
                Item {
                    objectName: "version-gap"
                    x: 8
                    y: root.ready_view_solve[2]
                    width: 368
                    height: 10
                }
                MeasuredText {
                    id: updating_version_label
                    objectName: "updating-version-label"
                    text: "Updating version"
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    color: root.palette_foreground
                    x: 8
                    y: root.ready_view_solve[4]
                    width: 368
                    height: root.updating_version_label_height
                }
                MeasuredText {
                    id: current_version_text
                    objectName: "current-version-text"
                    text: root.currentVersion
                    font.pixelSize: 16
                    font.weight: 800
                    horizontalAlignment: Text.AlignHCenter
                    color: root.palette_foreground
                    x: 8
                    y: root.ready_view_solve[6]
                    width: 368
                    height: root.current_version_text_height
                }
                MeasuredText {
                    id: to_label
                    objectName: "to-label"
                    text: "to"
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    color: root.palette_foreground
                    x: 8
                    y: root.ready_view_solve[8]
                    width: 368
                    height: root.to_label_height
                }
                MeasuredText {
                    id: new_version_text
                    objectName: "new-version-text"
                    text: root.newVersion
                    font.pixelSize: 16
                    font.weight: 800
                    horizontalAlignment: Text.AlignHCenter
                    color: root.palette_foreground
                    x: 8
                    y: root.ready_view_solve[10]
                    width: 368
                    height: root.new_version_text_height
                }
            }

            VisibilityGroup {
                objectName: "updating-view"
                hidden: root.state_not_updating

                MeasuredText {
                    id: stage_line
                    objectName: "stage-line"
                    text: root.stage_line_text
                    font.pixelSize: 20
                    font.weight: 600
                    color: root.palette_foreground
                    x: 8
                    y: root.updating_view_solve[0]
                    width: 368
                    height: root.stage_line_height
                }
                ProgressBar {
                    objectName: "progress-bar"
                    x: 8
                    y: root.progress_bar_y
                    width: 368
                    height: 25
                    value: root.progress
                    indeterminate: root.busy
                    Accessible.role: Accessible.ProgressBar

                    // The style fills with the palette's "dark" over its
                    // "midlight": on a dark scheme that is near-black over
                    // grey, and the unfilled part reads as the progress. The
                    // light scheme keeps the style's own colours.
                    Binding on palette.dark {
                        when: root.dark_scheme
                        value: root.palette_foreground
                    }
                    Binding on palette.midlight {
                        when: root.dark_scheme
                        value: "#4a4a4a"
                    }
                }
            }

            VisibilityGroup {
                objectName: "error-view"
                hidden: root.error_view_hidden

                // Centred as a box; its lines stay left-aligned inside it. A
                // text larger than the area reaches past it on both sides.
                MeasuredText {
                    id: error_message
                    objectName: "error-message"
                    text: root.errorText
                    font.pixelSize: 18
                    font.weight: 600
                    color: root.palette_foreground
                    width: root.error_message_width
                    height: root.error_message_height
                    x: (384 - width) * 0.5
                    y: (170 - height) * 0.5
                }
            }

            VisibilityGroup {
                objectName: "done-view"
                hidden: root.done_view_hidden

                MeasuredText {
                    id: done_text
                    objectName: "done-text"
                    text: "All done, bleep away!"
                    font.pixelSize: 20
                    font.weight: 600
                    color: root.palette_foreground
                    width: root.done_text_width
                    height: root.done_text_height
                    x: (384 - width) * 0.5
                    y: (170 - height) * 0.5
                }
            }
        }

        Item {
            objectName: "button-row"
            x: 8
            y: root.main_column_solve[2]
            width: 384
            height: 60

            PushButton {
                id: start_button
                objectName: "start-button"
                text: "Start"
                x: root.start_button_x
                y: 8
                width: root.start_button_width
                height: 44
                enabled: root.start_button_enabled
                onClicked: root.forward_start_clicked()
            }
            PushButton {
                id: exit_button
                objectName: "exit-button"
                text: "Exit"
                x: root.exit_button_x
                y: 8
                width: root.exit_button_width
                height: 44
                enabled: root.state_not_updating
                onClicked: root.forward_exit_clicked()
            }
        }
    }
}
