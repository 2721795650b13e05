import QtQuick
import Quorvell.Ui

// A simple text: it neither wraps nor elides, lines break only at "\n", and
// its content is shown as it is (never read as markup). It offers its size
// constraints for the layouts: its measured extent, rounded up to whole pixels.
Text {
    readonly property sizeConstraint horizontal_info: BoxLayout.text(implicitWidth)
    readonly property sizeConstraint vertical_info: BoxLayout.text(implicitHeight)

    // Read out as it currently stands, animation and bindings included.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
}
