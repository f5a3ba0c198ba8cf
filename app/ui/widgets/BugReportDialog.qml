import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The bug report: a title, a description and up to seven screenshots.
// A tap outside closes it; a running submission then goes on unseen.
Item {
    id: dialog
    objectName: "bugReportDialog"
    signal closeRequested()
    readonly property alias reportState: report
    implicitWidth: Breakpoints.isCompact(Window.width > 0 ? Window.width : 1000) ? 340 : 440
    implicitHeight: Math.min(column.implicitHeight, (Window.height > 0 ? Window.height : 900) - 120)

    BugReportState {
        id: report
        onCloseRequested: dialog.closeRequested()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("bug_report.title")
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.colors.onSurface
                }
                ToolButton {
                    objectName: "bugReportClose"
                    enabled: !report.isSubmitting
                    text: "close"
                    font.family: "Material Icons"
                    font.capitalization: Font.MixedCase
                    font.pixelSize: 20
                    onClicked: dialog.closeRequested()
                }
            }
            Label { text: qsTr("bug_report.label_title"); color: AppTheme.colors.onSurface; font.weight: Font.Medium }
            TextField {
                id: titleField
                objectName: "bugReportTitle"
                Layout.fillWidth: true
                enabled: !report.isSubmitting
                maximumLength: 100
                placeholderText: qsTr("bug_report.hint_title")
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    visible: report.titleError !== ""
                    text: qsTr(report.titleError)
                    color: AppTheme.colors.error
                    font.pixelSize: 12
                }
                Item { Layout.fillWidth: true; visible: report.titleError === "" }
                Label { text: titleField.length + "/100"; color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 11 }
            }
            Label { text: qsTr("bug_report.label_description"); color: AppTheme.colors.onSurface; font.weight: Font.Medium }
            TextArea {
                id: descriptionField
                objectName: "bugReportDescription"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(implicitHeight, 3 * font.pixelSize * 1.6 + 24),
                                                 4 * font.pixelSize * 1.6 + 24)
                enabled: !report.isSubmitting
                wrapMode: TextEdit.Wrap
                placeholderText: qsTr("bug_report.hint_description")
                // TextArea has no length limit of its own.
                onTextChanged: if (length > 2000) remove(2000, length)
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    visible: report.descriptionError !== ""
                    text: qsTr(report.descriptionError)
                    color: AppTheme.colors.error
                    font.pixelSize: 12
                }
                Item { Layout.fillWidth: true; visible: report.descriptionError === "" }
                Label { text: descriptionField.length + "/2000"; color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 11 }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("bug_report.label_screenshots")
                    color: AppTheme.colors.onSurface
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "screenshotCount"
                    text: report.images.length + "/7"
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            ListView {
                objectName: "screenshotRow"
                Layout.fillWidth: true
                Layout.preferredHeight: 68
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: report.imageUrls
                delegate: Item {
                    required property url modelData
                    required property int index
                    width: 60
                    height: 68
                    Image {
                        objectName: "screenshotThumbnail"
                        y: 8
                        width: 60
                        height: 60
                        // Decoded at thumbnail size: seven large photos must not
                        // hold hundreds of megabytes.
                        sourceSize: Qt.size(120, 120)
                        source: modelData
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        layer.enabled: true
                    }
                    RoundButton {
                        objectName: "removeScreenshot" + index
                        x: 38
                        y: 0
                        width: 24
                        height: 24
                        padding: 0
                        enabled: !report.isSubmitting
                        text: "close"
                        font.family: "Material Icons"
                        font.capitalization: Font.MixedCase
                        font.pixelSize: 14
                        Material.background: "#CC000000"
                        Material.foreground: "white"
                        onClicked: report.removeImage(index)
                    }
                }
                footer: Item {
                    width: report.canAddImages ? 68 : 0
                    height: 68
                    visible: report.canAddImages
                    Rectangle {
                        objectName: "addScreenshot"
                        x: report.images.length > 0 ? 8 : 0
                        y: 8
                        width: 60
                        height: 60
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.colors.outline
                        opacity: report.isSubmitting ? 0.5 : 1
                        IconGlyph { anchors.centerIn: parent; name: "add"; size: 24; color: AppTheme.colors.primary }
                        TapHandler { enabled: !report.isSubmitting; onTapped: report.pickImages() }
                    }
                }
            }
            Button {
                objectName: "bugReportSubmit"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                highlighted: true
                Material.accent: AppTheme.colors.primary
                enabled: !report.isSubmitting
                text: report.isSubmitting ? "" : qsTr("bug_report.submit")
                onClicked: report.submit(titleField.text, descriptionField.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: report.isSubmitting
                    running: visible
                    width: 22
                    height: 22
                    Material.accent: "white"
                }
            }
        }
    }
}
