import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The new-ticket panel of the support page. Its content lives in the
// page's state, so closing the panel keeps it.
Rectangle {
    id: form
    objectName: "newTicketForm"
    property var listState
    property bool compact: false

    radius: AppTheme.dialogRadius
    color: AppTheme.colors.dialog
    border.color: AppTheme.colors.outline

    Keys.onEscapePressed: listState.showCreateForm = false

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            IconGlyph { name: "add_circle"; size: 28; color: AppTheme.colors.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { Layout.fillWidth: true; text: qsTr("support_tickets.create_new"); font.pixelSize: 18; font.weight: Font.Bold; color: AppTheme.colors.textMain; elide: Text.ElideRight }
                Label { Layout.fillWidth: true; text: qsTr("support_tickets.submit_request"); color: AppTheme.colors.textMuted; wrapMode: Text.Wrap }
            }
            ToolButton {
                objectName: "closeNewTicket"
                contentItem: IconGlyph { name: "close"; color: AppTheme.colors.textMain }
                onClicked: listState.showCreateForm = false
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 8

                Label { text: qsTr("support_tickets.subject"); font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                TextField {
                    objectName: "subjectField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("support_tickets.enter_subject")
                    maximumLength: 100
                    text: listState.subject
                    onTextEdited: listState.subject = text
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        visible: listState.subjectError.length > 0
                        text: listState.subjectError.length > 0 ? qsTr(listState.subjectError) : ""
                        color: AppTheme.colors.error; font.pixelSize: 12; wrapMode: Text.Wrap
                    }
                    Item { Layout.fillWidth: listState.subjectError.length === 0 }
                    Label { text: listState.subject.length + "/100"; font.pixelSize: 12; color: AppTheme.colors.textMuted }
                }

                Label { text: qsTr("support_tickets.category"); font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                ComboBox {
                    objectName: "categoryBox"
                    Layout.fillWidth: true
                    model: listState.categories
                    displayText: qsTr(listState.categoryLabelKey(listState.selectedCategory))
                    currentIndex: listState.categories.indexOf(listState.selectedCategory)
                    delegate: ItemDelegate {
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: qsTr(listState.categoryLabelKey(modelData))
                    }
                    onActivated: (index) => listState.selectedCategory = listState.categories[index]
                }

                Label { text: qsTr("support_tickets.attachments_optional"); font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: dropColumn.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.color: AppTheme.colors.fieldBorder
                    ColumnLayout {
                        id: dropColumn
                        anchors.centerIn: parent
                        width: parent.width - 24
                        spacing: 6
                        IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "cloud_upload"; size: 32; color: AppTheme.colors.textMuted }
                        Label { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: qsTr("support_tickets.drag_drop"); color: AppTheme.colors.textMuted }
                        Button {
                            objectName: "chooseFiles"
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("support_tickets.choose_files")
                            onClicked: listState.pickFiles()
                        }
                    }
                }
                Repeater {
                    model: listState.attachedFileUrls
                    delegate: Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 52
                        radius: 8
                        color: AppTheme.colors.surfaceContainerHighest
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10; anchors.rightMargin: 4
                            IconGlyph { name: "attach_file"; size: 18; color: AppTheme.colors.textMuted }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    Layout.fillWidth: true
                                    text: listState.attachmentName(modelData)
                                    textFormat: Text.PlainText
                                    font.underline: true
                                    elide: Text.ElideMiddle
                                    color: AppTheme.colors.primary
                                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: listState.downloadFile(modelData) }
                                }
                                Label { text: qsTr("support_tickets.click_download"); font.pixelSize: 11; color: AppTheme.colors.textMuted }
                            }
                            ToolButton {
                                contentItem: IconGlyph { name: "close"; size: 18; color: AppTheme.colors.textMuted }
                                onClicked: listState.removeAttachment(index)
                            }
                        }
                    }
                }

                Label { text: qsTr("support_tickets.description"); font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: (form.compact ? 3 : 4) * 22 + 20
                    TextArea {
                        objectName: "descriptionField"
                        placeholderText: qsTr("support_tickets.enter_description")
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: listState.description
                        onTextChanged: {
                            if (length > 2000)
                                remove(2000, length)
                            if (text !== listState.description)
                                listState.description = text
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        visible: listState.descriptionError.length > 0
                        text: listState.descriptionError.length > 0 ? qsTr(listState.descriptionError) : ""
                        color: AppTheme.colors.error; font.pixelSize: 12; wrapMode: Text.Wrap
                    }
                    Item { Layout.fillWidth: listState.descriptionError.length === 0 }
                    Label { text: listState.description.length + "/2000"; font.pixelSize: 12; color: AppTheme.colors.textMuted }
                }
            }
        }

        Button {
            objectName: "submitTicket"
            Layout.fillWidth: true
            highlighted: true
            enabled: !listState.isSubmitting
            text: listState.isSubmitting ? qsTr("support_tickets.submitting") : qsTr("support_tickets.submit")
            onClicked: listState.submit()
        }
    }
}
