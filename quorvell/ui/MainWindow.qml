import QtQuick

// The updater's one window. Everything it shows follows from the root
// properties below; requests that the application must answer leave through
// the four signals.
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
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 300
    maximumHeight: 300
    color: palette.window
}
