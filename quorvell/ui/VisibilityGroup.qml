import QtQuick

// A zero-size group at its parent's origin that shows or hides its content as
// a whole. While `hidden` is set nothing inside is drawn, receives pointer
// input or takes keyboard focus; the content keeps its geometry either way.
Item {
    property bool hidden: false

    x: 0
    y: 0
    width: 0
    height: 0
    visible: !hidden
}
