import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 2: files and a message, then devices, then send. Layout
// only; the rules live in SendScreenState.
Flickable {
    id: page
    objectName: "sendScreen"
    readonly property alias state: sendState
    readonly property bool compact: Breakpoints.isCompact(width)
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    ScrollBar.vertical: ScrollBar {}

    SendScreenState {
        id: sendState
        Component.onCompleted: start()
    }

    component Card: Rectangle {
        default property alias content: inner.data
        property string title
        property string glyph
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 40
        radius: AppTheme.cardRadius
        color: AppTheme.colors.card
        border.color: AppTheme.colors.outlineVariant
        ColumnLayout {
            id: inner
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
            spacing: 14
            RowLayout {
                spacing: 10
                IconGlyph { name: glyph; color: AppTheme.colors.primary }
                Label { text: title; font.bold: true; font.pixelSize: 16; color: AppTheme.colors.onSurface }
            }
        }
    }

    ColumnLayout {
        id: column
        width: Math.min(860, page.width - 32)
        x: (page.width - width) / 2
        y: 24
        spacing: 20
        opacity: 0
        Component.onCompleted: opacity = 1
        Behavior on opacity { NumberAnimation { duration: 800 } }

        // Step header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: [{ label: qsTr("send.content"), glyph: "description" },
                        { label: qsTr("send.recipients"), glyph: "people_outline" }]
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    readonly property bool done: index < sendState.currentStep
                    readonly property bool current: index === sendState.currentStep
                    Layout.fillWidth: index === 0
                    spacing: 8
                    Rectangle {
                        implicitWidth: 36; implicitHeight: 36; radius: 18
                        scale: parent.current ? 1.05 : 1
                        Behavior on scale { NumberAnimation { duration: 240 } }
                        color: parent.done || parent.current ? AppTheme.colors.primary : AppTheme.colors.surfaceContainerHighest
                        IconGlyph {
                            anchors.centerIn: parent
                            name: parent.parent.done ? "check" : parent.parent.modelData.glyph
                            color: parent.parent.done || parent.parent.current ? AppTheme.colors.onPrimary : AppTheme.colors.onSurfaceVariant
                        }
                    }
                    Label {
                        text: modelData.label
                        font.bold: parent.current
                        color: parent.done || parent.current ? AppTheme.colors.onSurface : AppTheme.colors.onSurfaceVariant
                    }
                    Rectangle {
                        visible: index === 0
                        Layout.fillWidth: true
                        implicitHeight: 3
                        radius: 2
                        color: sendState.currentStep >= 1 ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
                        Behavior on color { ColorAnimation { duration: 420 } }
                    }
                }
            }
        }

        // Content step: files.
        Card {
            visible: sendState.currentStep === 0
            title: qsTr("send.select_files")
            glyph: "folder_open"

            DropArea {
                id: drop
                objectName: "dropArea"
                Layout.fillWidth: true
                implicitHeight: sendState.files.length === 0 ? (page.compact ? 100 : 140) : fileColumn.implicitHeight
                keys: ["text/uri-list"]
                onEntered: (drag) => { drag.accept(Qt.CopyAction); sendState.dragging = true }
                onExited: sendState.dragging = false
                onDropped: (drop) => {
                    sendState.dragging = false
                    sendState.addFiles(drop.urls)
                    drop.accept(Qt.CopyAction)
                }

                Rectangle {
                    objectName: "dropZone"
                    anchors.fill: parent
                    visible: sendState.files.length === 0
                    radius: 12
                    color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b,
                                   sendState.dragging ? 0.14 : 0.05)
                    border.width: sendState.dragging ? 3 : 1
                    border.color: AppTheme.colors.primary
                    // Pulses while it waits for a file: down to 0.7 over two
                    // seconds and back, in a few steps a second.
                    opacity: 1 - 0.3 * (1 - Math.abs(1 - 2 * pulse.phase))
                    DecorationClock {
                        id: pulse
                        period: 4000
                        wanted: sendState.files.length === 0 && !sendState.dragging
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        spacing: 4
                        IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "cloud_upload"; size: 32; color: AppTheme.colors.primary }
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("send.tap_to_select"); color: AppTheme.colors.onSurface }
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("send.drag_drop"); color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 12 }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: sendState.chooseFiles() }
                }

                ColumnLayout {
                    id: fileColumn
                    width: parent.width
                    visible: sendState.files.length > 0
                    spacing: 8
                    Repeater {
                        model: sendState.files
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            implicitHeight: 52
                            radius: 10
                            color: AppTheme.colors.surfaceContainerHighest
                            border.width: sendState.dragging ? 3 : 0
                            border.color: AppTheme.colors.primary
                            RowLayout {
                                anchors { fill: parent; leftMargin: 12; rightMargin: 4 }
                                spacing: 10
                                IconGlyph { name: modelData.icon; color: modelData.color }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        color: AppTheme.colors.onSurface
                                    }
                                    Label { text: modelData.size; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
                                }
                                ToolButton {
                                    objectName: "removeFile" + index
                                    text: "close"
                                    font.family: "Material Icons"
                                    font.capitalization: Font.MixedCase
                                    onClicked: sendState.removeFile(index)
                                }
                            }
                        }
                    }
                    BusyButton {
                        outlined: true
                        glyph: "add"
                        text: qsTr("send.add_more_files")
                        onClicked: sendState.chooseFiles()
                    }
                }
            }
        }

        // Content step: the message.
        Card {
            visible: sendState.currentStep === 0
            title: qsTr("send.text")
            glyph: "chat_bubble_outline"
            ScrollView {
                Layout.fillWidth: true
                Layout.maximumHeight: 100 * 20
                TextArea {
                    objectName: "messageField"
                    placeholderText: qsTr("send.type_message")
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: sendState.message
                    onTextChanged: if (text !== sendState.message) sendState.message = text
                }
            }
        }

        // Recipients step.
        Card {
            id: recipientsCard
            visible: sendState.currentStep === 1
            title: qsTr("send.select_recipients")
            glyph: "people_outline"
            GridLayout {
                id: grid
                Layout.fillWidth: true
                columns: sendState.columnsFor(recipientsCard.width - 40)
                rowSpacing: 12
                columnSpacing: 12
                Repeater {
                    model: sendState.devices
                    delegate: Rectangle {
                        required property var modelData
                        readonly property color accent: modelData.accent
                        Layout.fillWidth: true
                        implicitHeight: 64
                        radius: 12
                        opacity: modelData.isCurrent ? 0.6 : 1
                        color: modelData.isCurrent ? Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.08)
                             : modelData.chosen ? Qt.rgba(accent.r, accent.g, accent.b, 0.12) : AppTheme.colors.card
                        border.width: modelData.chosen ? 2 : 1
                        border.color: Qt.rgba(accent.r, accent.g, accent.b, modelData.chosen ? 0.9 : 0.3)
                        Behavior on color { ColorAnimation { duration: 200 } }
                        RowLayout {
                            anchors { fill: parent; margins: 10 }
                            spacing: 10
                            Rectangle {
                                implicitWidth: 40; implicitHeight: 40; radius: 10
                                color: Qt.rgba(parent.parent.accent.r, parent.parent.accent.g, parent.parent.accent.b,
                                               parent.parent.modelData.chosen ? 0.25 : 0.12)
                                IconGlyph { anchors.centerIn: parent; name: parent.parent.parent.modelData.icon; color: parent.parent.parent.accent }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                RowLayout {
                                    spacing: 6
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.bold: true
                                        color: modelData.chosen ? accent : AppTheme.colors.onSurface
                                    }
                                    Label {
                                        visible: modelData.isCurrent || modelData.shortName.length > 0
                                        text: modelData.isCurrent ? "\u25CF " + qsTr("devices.current") : modelData.shortName
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: modelData.isCurrent ? AppTheme.colors.primary : accent
                                    }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.type
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                            Rectangle {
                                visible: modelData.chosen
                                implicitWidth: 24; implicitHeight: 24; radius: 6
                                color: accent
                                IconGlyph { anchors.centerIn: parent; name: "check"; color: "white"; size: 16 }
                            }
                            RowLayout {
                                visible: !modelData.chosen
                                spacing: 4
                                Rectangle { implicitWidth: 8; implicitHeight: 8; radius: 4; color: modelData.isOnline ? "#4CAF50" : "#F44336" }
                                Label {
                                    text: modelData.isOnline ? qsTr("devices.online") : qsTr("devices.offline")
                                    font.pixelSize: 11
                                    color: modelData.isOnline ? "#4CAF50" : AppTheme.colors.onSurfaceVariant
                                }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !modelData.isCurrent
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: sendState.toggleRecipient(modelData.id)
                        }
                    }
                }
            }
        }

        // Navigation row.
        RowLayout {
            Layout.fillWidth: true
            BusyButton {
                objectName: "backButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 160
                visible: sendState.currentStep === 1
                outlined: true
                text: qsTr("send.back")
                onClicked: sendState.back()
            }
            Item { Layout.fillWidth: true }
            BusyButton {
                objectName: "nextButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 200
                text: sendState.currentStep === 0 ? qsTr("send.next") : qsTr("send.send")
                enabled: sendState.currentStep === 0 ? sendState.canNext : sendState.canSend
                onClicked: sendState.currentStep === 0 ? sendState.next() : sendState.send()
            }
        }
    }
}
