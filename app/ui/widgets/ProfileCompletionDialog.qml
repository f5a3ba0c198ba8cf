import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The profile completion dialog's content; DialogHost frames it as a modal
// dialog that only a successful save closes.
Item {
    id: root
    objectName: "profileCompletionDialog"
    signal closeRequested()
    readonly property bool compact: Breakpoints.isCompact(ApplicationWindow.window ? ApplicationWindow.window.width : 1024)
    readonly property string prefix: "client_custom.profile_completion."

    implicitWidth: compact ? 340 : 500
    implicitHeight: Math.min(column.implicitHeight + 16, ApplicationWindow.window ? ApplicationWindow.window.height - 96 : 700)

    ProfileCompletionController {
        id: profile
        onCloseRequested: root.closeRequested()
    }

    function errorText(text) { return text === "" ? "" : qsTr(text) }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 64; height: 64; radius: 32
                color: AppTheme.colors.primaryContainer
                Label {
                    anchors.centerIn: parent
                    text: "person"
                    font.family: "Material Icons"
                    font.pixelSize: 36
                    color: AppTheme.colors.primary
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr(root.prefix + "title")
                font.pixelSize: 22
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr(root.prefix + "subtitle")
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            GridLayout {
                Layout.fillWidth: true
                columns: root.compact ? 1 : 2
                columnSpacing: 12
                rowSpacing: 12
                AuthTextField {
                    objectName: "firstNameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    caption: qsTr(root.prefix + "first_name")
                    hint: qsTr(root.prefix + "first_name")
                    icon: "person_outline"
                    text: profile.firstName
                    errorText: root.errorText(profile.firstNameError)
                    onEdited: (value) => profile.firstName = value
                }
                AuthTextField {
                    objectName: "lastNameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    caption: qsTr(root.prefix + "last_name")
                    hint: qsTr(root.prefix + "last_name")
                    icon: "person_outline"
                    text: profile.lastName
                    errorText: root.errorText(profile.lastNameError)
                    onEdited: (value) => profile.lastName = value
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: qsTr(root.prefix + "country")
                    color: AppTheme.colors.onSurface
                    font.weight: Font.Medium
                }
                Rectangle {
                    id: countryField
                    objectName: "countryField"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    radius: AppTheme.fieldRadius
                    color: AppTheme.colors.fieldFill
                    border.color: profile.countryError !== "" ? AppTheme.colors.error : AppTheme.colors.fieldBorder
                    border.width: 1
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 10
                        Label {
                            text: profile.countryFlag !== "" ? profile.countryFlag : "location_on"
                            font.family: profile.countryFlag !== "" ? "Noto Color Emoji" : "Material Icons"
                            font.pixelSize: 20
                            color: AppTheme.colors.onSurfaceVariant
                        }
                        Label {
                            Layout.fillWidth: true
                            text: profile.countryName !== "" ? profile.countryName : qsTr(root.prefix + "search_country")
                            color: profile.countryName !== "" ? AppTheme.colors.onSurface : AppTheme.colors.onSurfaceVariant
                            elide: Text.ElideRight
                        }
                        Label {
                            text: profile.panelOpen ? "keyboard_arrow_up" : "keyboard_arrow_down"
                            font.family: "Material Icons"
                            font.pixelSize: 22
                            color: AppTheme.colors.onSurfaceVariant
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: profile.togglePanel()
                    }
                }
                Label {
                    visible: profile.countryError !== ""
                    text: root.errorText(profile.countryError)
                    color: AppTheme.colors.error
                    font.pixelSize: 12
                }
                // A drop-down over the form, so the list never pushes the
                // button below it out of the dialog.
                Popup {
                    id: countryPanel
                    objectName: "countryPanel"
                    parent: countryField
                    y: countryField.height + 4
                    width: countryField.width
                    height: Math.min(250, root.height - y)
                    padding: 8
                    visible: profile.panelOpen
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    onClosed: if (profile.panelOpen) profile.togglePanel()
                    background: Rectangle {
                        radius: 8
                        color: AppTheme.colors.surface
                        border.color: AppTheme.colors.outlineVariant
                    }
                    contentItem: ColumnLayout {
                        spacing: 6
                        TextField {
                            id: searchField
                            objectName: "countrySearch"
                            Layout.fillWidth: true
                            placeholderText: qsTr(root.prefix + "search_countries")
                            leftPadding: 36
                            text: profile.search
                            onTextEdited: profile.search = text
                            Label {
                                anchors.left: parent.left
                                anchors.leftMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: "search"
                                font.family: "Material Icons"
                                font.pixelSize: 20
                                color: AppTheme.colors.onSurfaceVariant
                            }
                            ToolButton {
                                visible: profile.search !== ""
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: "clear"
                                font.family: "Material Icons"
                                font.capitalization: Font.MixedCase
                                onClicked: profile.search = ""
                            }
                        }
                        ListView {
                            objectName: "countryList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: profile.filteredCountries
                            delegate: ItemDelegate {
                                required property var modelData
                                width: ListView.view.width
                                contentItem: RowLayout {
                                    spacing: 10
                                    Label { text: modelData.flag; font.family: "Noto Color Emoji"; font.pixelSize: 18 }
                                    Label { Layout.fillWidth: true; text: modelData.name; color: AppTheme.colors.onSurface; elide: Text.ElideRight }
                                }
                                onClicked: profile.chooseCountry(modelData.name, modelData.code)
                            }
                            ScrollBar.vertical: ScrollBar {}
                        }
                    }
                    onOpened: searchField.forceActiveFocus()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: qsTr(root.prefix + "how_hear")
                    color: AppTheme.colors.onSurface
                    font.weight: Font.Medium
                }
                ComboBox {
                    id: referralBox
                    objectName: "referralBox"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    leftPadding: 12
                    model: profile.options
                    // Drawn like the other fields, with the same red border in error.
                    background: Rectangle {
                        objectName: "referralFrame"
                        radius: AppTheme.fieldRadius
                        color: AppTheme.colors.fieldFill
                        border.width: referralBox.activeFocus ? 2 : 1
                        border.color: profile.hearAboutError !== "" ? AppTheme.colors.error
                                    : referralBox.activeFocus ? AppTheme.colors.fieldBorderFocused : AppTheme.colors.fieldBorder
                    }
                    contentItem: Label {
                        leftPadding: 0
                        rightPadding: referralBox.indicator ? referralBox.indicator.width : 0
                        text: referralBox.displayText
                        color: referralBox.currentIndex < 0 ? AppTheme.colors.onSurfaceVariant : AppTheme.colors.onSurface
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    currentIndex: profile.options.indexOf(profile.hearAbout)
                    displayText: currentIndex < 0 ? qsTr(root.prefix + "select_option") : qsTr(root.prefix + "option_" + profile.hearAbout)
                    delegate: ItemDelegate {
                        required property string modelData
                        width: ListView.view ? ListView.view.width : 200
                        text: qsTr(root.prefix + "option_" + modelData)
                    }
                    onActivated: (index) => profile.hearAbout = profile.options[index]
                }
                Label {
                    visible: profile.hearAboutError !== ""
                    text: root.errorText(profile.hearAboutError)
                    color: AppTheme.colors.error
                    font.pixelSize: 12
                }
            }
            AuthTextField {
                objectName: "detailsField"
                visible: profile.requiresDetails
                Layout.fillWidth: true
                caption: profile.detailsLabelKey !== "" ? qsTr(profile.detailsLabelKey) : ""
                hint: profile.detailsHintKey !== "" ? qsTr(profile.detailsHintKey) : ""
                icon: "edit"
                text: profile.details
                errorText: root.errorText(profile.detailsError)
                onEdited: (value) => profile.details = value
            }
            BusyButton {
                objectName: "submitButton"
                glyph: "check"
                text: qsTr(root.prefix + "complete_registration")
                busyText: qsTr(root.prefix + "saving")
                busy: profile.busy
                onClicked: profile.submit()
            }
        }
    }
}
