import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The profile card: names (at most 50 characters each), the address shown
// but never edited here, the country and how the user heard of us, with
// reset and save. It holds nothing itself: the page's state owns the
// values and the actions.
SettingsCard {
    id: section
    objectName: "accountDetailsSection"
    property SettingsScreenState page
    // The fields' own compact style (a narrower threshold than the page's).
    property bool compactFields: false

    Label {
        text: qsTr("settings.account_details")
        color: AppTheme.colors.onSurface
        font.pixelSize: section.isMobile ? 17 : 19
        font.weight: Font.DemiBold
    }

    Component {
        id: firstNameField
        SettingsFormField {
            objectName: "firstNameField"
            label: qsTr("settings.first_name")
            maxLength: 50
            compactStyle: section.compactFields
            text: section.page.firstName
            onEdited: (t) => section.page.firstName = t
        }
    }
    Component {
        id: lastNameField
        SettingsFormField {
            objectName: "lastNameField"
            label: qsTr("settings.last_name")
            maxLength: 50
            compactStyle: section.compactFields
            text: section.page.lastName
            onEdited: (t) => section.page.lastName = t
        }
    }
    Component {
        id: emailField
        SettingsFormField {
            objectName: "emailField"
            label: qsTr("settings.email")
            enabled: false
            compactStyle: section.compactFields
            text: section.page.email
        }
    }
    Component {
        id: countryField
        SettingsDropdownField {
            objectName: "countryField"
            label: qsTr("settings.country")
            value: section.page.selectedCountry
            options: section.page.countries
            compactStyle: section.compactFields
            onPicked: (t) => section.page.chooseCountry(t)
        }
    }
    Component {
        id: hearAboutField
        SettingsDisplayField {
            objectName: "hearAboutField"
            label: qsTr("settings.hear_about")
            // A key the profile dialog saved reads as the answer's label,
            // in the language shown; anything else as it was stored.
            value: section.page.hearAbout === "" ? qsTr("settings.not_specified")
                   : section.page.referralOptions.indexOf(section.page.hearAbout) >= 0
                   ? qsTr("client_custom.profile_completion.option_" + section.page.hearAbout)
                   : section.page.hearAbout
            compactStyle: section.compactFields
        }
    }

    // Compact: one column in reading order. Wide: two columns, the first
    // with first name, address and country, the second with last name and
    // how heard.
    ColumnLayout {
        visible: section.isMobile
        Layout.fillWidth: true
        spacing: 16
        Loader { Layout.fillWidth: true; active: section.isMobile; sourceComponent: firstNameField }
        Loader { Layout.fillWidth: true; active: section.isMobile; sourceComponent: lastNameField }
        Loader { Layout.fillWidth: true; active: section.isMobile; sourceComponent: emailField }
        Loader { Layout.fillWidth: true; active: section.isMobile; sourceComponent: countryField }
        Loader { Layout.fillWidth: true; active: section.isMobile; sourceComponent: hearAboutField }
    }
    RowLayout {
        visible: !section.isMobile
        Layout.fillWidth: true
        spacing: 24
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 16
            Loader { Layout.fillWidth: true; active: !section.isMobile; sourceComponent: firstNameField }
            Loader { Layout.fillWidth: true; active: !section.isMobile; sourceComponent: emailField }
            Loader { Layout.fillWidth: true; active: !section.isMobile; sourceComponent: countryField }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 16
            Loader { Layout.fillWidth: true; active: !section.isMobile; sourceComponent: lastNameField }
            Loader { Layout.fillWidth: true; active: !section.isMobile; sourceComponent: hearAboutField }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: section.isMobile ? 1 : 3
        rowSpacing: 8
        columnSpacing: 12
        Item { visible: !section.isMobile; Layout.fillWidth: true }
        Button {
            objectName: "resetButton"
            Layout.fillWidth: section.isMobile
            flat: true
            text: qsTr("settings.reset")
            onClicked: section.page.loadUserData()
            background: Rectangle {
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: AppTheme.colors.outline
            }
        }
        Button {
            objectName: "saveButton"
            Layout.fillWidth: section.isMobile
            highlighted: true
            text: qsTr("settings.save_changes")
            onClicked: section.page.saveProfile()
        }
    }
}
