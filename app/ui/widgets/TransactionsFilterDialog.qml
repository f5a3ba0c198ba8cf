import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The history's filter dialog. Its choices start from the page's filters
// and reach the page only through Apply; a click outside discards them.
Popup {
    id: dialog
    objectName: "filterDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    padding: 20
    // The overlay does not inherit the root view's theme: set it again, or
    // the dialog stays white with the style's pink accent in the dark theme.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.background: AppTheme.colors.dialog
    Material.foreground: AppTheme.colors.onSurface
    Material.primary: AppTheme.colors.primary
    Material.accent: AppTheme.colors.primary
    // The same dark veil as the app's other dialogs; the dark style's own
    // one washes the page out.
    Overlay.modal: Rectangle { color: "#8A000000" }

    // A choice of a section: a rounded chip, tinted and outlined in the
    // primary colour while chosen; its text as written, not upper-cased.
    component ChoiceChip: Button {
        id: chip
        checkable: true
        flat: true
        topInset: 0
        bottomInset: 0
        leftPadding: 14
        rightPadding: 14
        implicitHeight: 34
        font.capitalization: Font.MixedCase
        background: Rectangle {
            radius: height / 2
            color: chip.checked ? Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.15)
                                : "transparent"
            border.width: 1
            border.color: chip.checked ? AppTheme.colors.primary : AppTheme.colors.outline
        }
        contentItem: Label {
            text: chip.text
            color: chip.checked ? AppTheme.colors.primary : AppTheme.colors.onSurface
            font.weight: chip.checked ? Font.DemiBold : Font.Normal
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A date of the range: an outlined button with its pictogram; a chosen
    // date in bold and in the primary colour.
    component DateButton: Button {
        id: dateButton
        property string glyph
        property bool chosen: false
        Layout.fillWidth: true
        flat: true
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        font.capitalization: Font.MixedCase
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: dateButton.chosen ? AppTheme.colors.primary : AppTheme.colors.outline
        }
        contentItem: Item {
            implicitHeight: 24
            Row {
                anchors.centerIn: parent
                spacing: 8
                IconGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: dateButton.glyph
                    size: 18
                    color: dateButton.chosen ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dateButton.text
                    color: dateButton.chosen ? AppTheme.colors.primary : AppTheme.colors.onSurface
                    font.bold: dateButton.chosen
                }
            }
        }
    }

    property var target: null
    property string statusChoice: "All"
    property string targetChoice: "All"
    property date fromChoice: new Date(NaN)
    property date toChoice: new Date(NaN)
    property string picking: ""

    function openWith(state) {
        target = state
        statusChoice = state.statusFilter
        targetChoice = state.targetFilter
        fromChoice = state.fromDate
        toChoice = state.toDate
        open()
    }
    function valid(d) { return d instanceof Date && !isNaN(d.getTime()) }
    function dayText(d) { return Qt.formatDate(d, "yyyy-MM-dd") }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label { text: qsTr("dashboard.filter_transactions"); font.pixelSize: 18; font.bold: true }
        Label { text: qsTr("dashboard.status"); font.bold: true }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: ["All", "Completed", "In Progress", "Failed"]
                delegate: ChoiceChip {
                    required property string modelData
                    objectName: "status_" + modelData
                    checked: dialog.statusChoice === modelData
                    text: qsTr("dashboard." + modelData.toLowerCase().replace(/ /g, "_"))
                    onClicked: dialog.statusChoice = modelData
                }
            }
        }
        Label { text: qsTr("dashboard.target"); font.bold: true }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: ["All", "Devices", "Friends"]
                delegate: ChoiceChip {
                    required property string modelData
                    objectName: "target_" + modelData
                    checked: dialog.targetChoice === modelData
                    text: qsTr("dashboard." + modelData.toLowerCase())
                    onClicked: dialog.targetChoice = modelData
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            DateButton {
                objectName: "fromButton"
                glyph: "date_range"
                chosen: dialog.valid(dialog.fromChoice)
                text: chosen ? dialog.dayText(dialog.fromChoice) : qsTr("dashboard.from")
                onClicked: picker.openFor("from", dialog.fromChoice)
            }
            DateButton {
                objectName: "toButton"
                glyph: "event"
                chosen: dialog.valid(dialog.toChoice)
                text: chosen ? dialog.dayText(dialog.toChoice) : qsTr("dashboard.to")
                onClicked: picker.openFor("to", dialog.toChoice)
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                id: resetButton
                objectName: "resetFilters"
                flat: true
                font.capitalization: Font.MixedCase
                text: qsTr("dashboard.reset")
                contentItem: Label {
                    text: resetButton.text
                    color: AppTheme.colors.primary
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: { dialog.target.resetFilters(); dialog.close() }
            }
            Button {
                id: applyButton
                objectName: "applyFilters"
                leftPadding: 20
                rightPadding: 20
                font.capitalization: Font.MixedCase
                text: qsTr("dashboard.apply")
                background: Rectangle {
                    implicitWidth: 100
                    implicitHeight: 40
                    radius: 8
                    color: AppTheme.colors.primary
                    opacity: applyButton.down ? 0.85 : 1
                }
                contentItem: Label {
                    text: applyButton.text
                    color: AppTheme.colors.onPrimary
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    dialog.target.applyFilters(dialog.statusChoice, dialog.targetChoice, dialog.fromChoice, dialog.toChoice)
                    dialog.close()
                }
            }
        }
    }

    // A month at a time, five years either side of this year.
    Popup {
        id: picker
        objectName: "datePicker"
        modal: true
        anchors.centerIn: Overlay.overlay
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 12
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.background: AppTheme.colors.dialog
        Material.foreground: AppTheme.colors.onSurface
        Material.accent: AppTheme.colors.primary
        Overlay.modal: Rectangle { color: "#8A000000" }
        property int year: new Date().getFullYear()
        property int month: new Date().getMonth()
        readonly property int firstYear: new Date().getFullYear() - 5
        readonly property int lastYear: new Date().getFullYear() + 5

        function openFor(which, shown) {
            dialog.picking = which
            const start = dialog.valid(shown) ? shown : new Date()
            year = Math.min(lastYear, Math.max(firstYear, start.getFullYear()))
            month = start.getMonth()
            open()
        }
        function step(by) {
            let m = month + by, y = year
            if (m < 0) { m = 11; y -= 1 }
            if (m > 11) { m = 0; y += 1 }
            if (y < firstYear || y > lastYear || (y === lastYear && m > 0))
                return
            month = m
            year = y
        }

        ColumnLayout {
            RowLayout {
                Layout.fillWidth: true
                ToolButton { text: LayoutMirroring.enabled ? "›" : "‹"; onClicked: picker.step(-1) }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.locale().standaloneMonthName(picker.month) + " " + picker.year
                    font.bold: true
                }
                ToolButton { text: LayoutMirroring.enabled ? "‹" : "›"; onClicked: picker.step(1) }
            }
            // Its own names are plain black texts too.
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                delegate: Label {
                    required property var model
                    objectName: "weekday_" + model.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: model.shortName
                    font.bold: true
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                month: picker.month
                year: picker.year
                // The grid's own days are plain black texts, unreadable on the
                // dark theme's surface; labels in the theme's colours.
                delegate: Label {
                    required property var model
                    objectName: "day_" + model.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: model.month === grid.month ? 1 : 0
                    text: model.day
                    font.bold: model.today
                    color: model.today ? AppTheme.colors.primary : AppTheme.colors.onSurface
                }
                onClicked: (date) => {
                    if (dialog.picking === "from")
                        dialog.fromChoice = date
                    else
                        dialog.toChoice = date
                    picker.close()
                }
            }
        }
    }
}
