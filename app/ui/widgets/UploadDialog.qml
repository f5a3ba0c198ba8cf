import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The upload dialog of a send. It binds to the send job, not to the page,
// so it keeps the sent state (files, device count) until the job closes it,
// and closes itself only for its own job.
Item {
    id: dialog
    property SendJob job
    signal closeRequested()
    // Only the whole send counts: the last byte is up long before the
    // transfer, its pushes and its statuses are done, and any of them can
    // still fail.
    readonly property bool finished: job !== null && job.succeeded
    readonly property color ringColor: finished ? "#4CAF50" : AppTheme.colors.primary
    // At most 560 wide, as the frame around it adds its padding.
    implicitWidth: 480
    implicitHeight: column.implicitHeight

    onJobChanged: if (!job) closeRequested()
    Connections {
        target: dialog.job
        function onStateChanged() { if (!dialog.job.dialogOpen) dialog.closeRequested() }
        function onProgressChanged() { ring.requestPaint() }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14

        RowLayout {
            spacing: 10
            IconGlyph { name: "cloud_upload"; color: AppTheme.colors.primary; size: 24 }
            Label { text: qsTr("send.uploading_files"); font.bold: true; font.pixelSize: 18; color: AppTheme.colors.onSurface }
        }

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 180
            implicitHeight: 180
            Canvas {
                id: ring
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 12
                    ctx.strokeStyle = Qt.rgba(dialog.ringColor.r, dialog.ringColor.g, dialog.ringColor.b, 0.15)
                    ctx.beginPath(); ctx.arc(90, 90, 84, 0, 2 * Math.PI); ctx.stroke()
                    const p = dialog.job ? Math.max(0, Math.min(1, dialog.job.progress)) : 0
                    ctx.strokeStyle = dialog.ringColor
                    ctx.lineCap = "round"
                    ctx.beginPath(); ctx.arc(90, 90, 84, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * p); ctx.stroke()
                }
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 2
                visible: dialog.finished
                IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "check"; color: "#4CAF50"; size: 36 }
                Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("send.sent"); color: "#4CAF50"; font.bold: true }
                Label {
                    objectName: "deliveredTo"
                    Layout.alignment: Qt.AlignHCenter
                    text: dialog.job ? Localization.tr("send.delivered_to", [dialog.job.deviceCount, dialog.job.deviceCount === 1 ? "" : "s"]) : ""
                    color: AppTheme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 2
                visible: !dialog.finished
                Label {
                    objectName: "speed"
                    Layout.alignment: Qt.AlignHCenter
                    text: dialog.job && dialog.job.speed > 0 ? dialog.job.speed.toFixed(2) : "0.00"
                    font.pixelSize: 28
                    font.bold: true
                    color: AppTheme.colors.onSurface
                }
                Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("send.mb_s"); color: AppTheme.colors.onSurfaceVariant }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    radius: 10
                    implicitWidth: percent.implicitWidth + 16
                    implicitHeight: percent.implicitHeight + 6
                    color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                    Label {
                        id: percent
                        anchors.centerIn: parent
                        text: (dialog.job ? Math.max(0, Math.min(100, dialog.job.progress * 100)) : 0).toFixed(1) + "%"
                        color: AppTheme.colors.primary
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.job ? dialog.job.status : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "fileOf"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: dialog.job !== null && dialog.job.totalFiles > 1
            text: dialog.job ? Localization.tr("send.file_of", [dialog.job.currentFileIndex, dialog.job.totalFiles]) : ""
            color: AppTheme.colors.onSurfaceVariant
        }

        Rectangle {
            Layout.fillWidth: true
            visible: dialog.job !== null && dialog.job.files.length > 0
            implicitHeight: Math.min(200, fileList.contentHeight + header.implicitHeight + 36)
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            Label {
                id: header
                x: 10; y: 8
                text: dialog.job ? Localization.tr("send.files_count", [dialog.job.files.length]) : ""
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            ListView {
                id: fileList
                anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 10 }
                clip: true
                model: dialog.job ? dialog.job.files : []
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    readonly property int position: dialog.job ? dialog.job.currentFileIndex - 1 : 0
                    readonly property bool done: dialog.finished || index < position
                    readonly property bool current: !done && index === position
                    width: ListView.view.width
                    spacing: 8
                    IconGlyph {
                        name: parent.done ? "check_circle" : parent.current ? "upload" : "pending"
                        color: parent.done ? "#4CAF50" : parent.current ? AppTheme.colors.primary : AppTheme.colors.outline
                        size: 18
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.name ? modelData.name : qsTr("send.unknown_file")
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.bold: parent.current
                        color: AppTheme.colors.onSurface
                    }
                    Label {
                        visible: parent.current
                        text: (dialog.job ? Math.round(Math.max(0, Math.min(100, dialog.job.progress * 100))) : 0) + "%"
                        color: AppTheme.colors.primary
                    }
                }
            }
        }
    }
}
