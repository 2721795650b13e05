import QtQuick
import QtQuick.Controls
import Quorvell.Ui

// The toolkit's push button with the size constraints the layouts ask of it:
// its natural size as preferred, and the size of its content alone (caption
// or icon plus padding) as the least it can take.
Button {
    // Named by its caption, which is empty for an icon-only button.
    Accessible.role: Accessible.Button
    Accessible.name: text

    readonly property real content_min_width: implicitContentWidth + leftPadding + rightPadding
    readonly property real content_min_height: implicitContentHeight + topPadding + bottomPadding
    readonly property sizeConstraint horizontal_info:
        BoxLayout.constraint(BoxLayout.unbounded, 100, content_min_width, 0, implicitWidth, 0)
    readonly property sizeConstraint vertical_info:
        BoxLayout.constraint(BoxLayout.unbounded, 100, content_min_height, 0, implicitHeight, 0)
}
