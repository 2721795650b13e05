import QtQuick
import Quorvell.Ui

// Names the toolkit the window is built with: its logo and "Made with" the
// toolkit and its version, in the window's text colour.
Item {
    id: badge
    property color textColor: "black"

    Image {
        objectName: "about-badge-logo"
        x: (badge.width - width) * 0.5
        y: 8
        width: 48
        height: 48
        source: "images/qt_logo.svg"
        sourceSize: Qt.size(96, 96)
        fillMode: Image.PreserveAspectFit
        Accessible.role: Accessible.Graphic
        Accessible.name: Toolkit.name + " logo"
    }
    Text {
        objectName: "about-badge-text"
        y: 60
        width: badge.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: badge.textColor
        text: "Made with " + Toolkit.name + "\n" + Toolkit.version
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
