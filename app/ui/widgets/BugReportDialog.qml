import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The bug-report dialog in its least form: a summary and a description,
// filed for the signed-in user. It closes itself after a filed report.
Item {
    id: dialog
    objectName: "bugReportDialog"
    signal closeRequested()
    implicitWidth: 440
    implicitHeight: column.implicitHeight

    // The theme's filled field, as on every other form.
    component FieldFrame: Rectangle {
        property bool focused: false
        implicitHeight: 48
        radius: AppTheme.fieldRadius
        color: AppTheme.colors.fieldFill
        border.width: focused ? 2 : 1
        border.color: focused ? AppTheme.colors.fieldBorderFocused : AppTheme.colors.fieldBorder
    }

    BugReportState {
        id: report
        onCloseRequested: dialog.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IconGlyph { name: "bug_report"; color: AppTheme.colors.primary; size: 24 }
            Label {
                Layout.fillWidth: true
                text: qsTr("sidebar.reportBug")
                font.pixelSize: 18
                font.bold: true
                color: AppTheme.colors.onSurface
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("client_custom.bug_report.intro")
            color: AppTheme.colors.onSurfaceVariant
        }
        TextField {
            id: titleField
            objectName: "bugReportTitle"
            Layout.fillWidth: true
            maximumLength: 100
            placeholderText: qsTr("client_custom.bug_report.title_hint")
            color: AppTheme.colors.onSurface
            placeholderTextColor: AppTheme.colors.onSurfaceVariant
            leftPadding: 12
            rightPadding: 12
            background: FieldFrame { focused: titleField.activeFocus }
        }
        TextArea {
            id: descriptionField
            objectName: "bugReportDescription"
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            wrapMode: TextEdit.Wrap
            placeholderText: qsTr("client_custom.bug_report.description_hint")
            color: AppTheme.colors.onSurface
            placeholderTextColor: AppTheme.colors.onSurfaceVariant
            padding: 12
            background: FieldFrame { focused: descriptionField.activeFocus }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                text: qsTr("settings.cancel")
                flat: true
                contentItem: Label {
                    text: parent.text
                    color: AppTheme.colors.primary
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "bugReportSubmit"
                highlighted: true
                enabled: !report.isSubmitting
                text: report.isSubmitting ? "" : qsTr("client_custom.bug_report.submit")
                contentItem: Label {
                    text: parent.text
                    color: AppTheme.colors.onPrimary
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    implicitWidth: 120
                    radius: 6
                    color: AppTheme.colors.primary
                    opacity: parent.enabled ? 1 : 0.6
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: report.isSubmitting
                    running: visible
                    implicitWidth: 22
                    implicitHeight: 22
                }
                onClicked: report.submit(titleField.text, descriptionField.text)
            }
        }
    }
}
