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
                delegate: Button {
                    required property string modelData
                    objectName: "status_" + modelData
                    checkable: true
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
                delegate: Button {
                    required property string modelData
                    objectName: "target_" + modelData
                    checkable: true
                    checked: dialog.targetChoice === modelData
                    text: qsTr("dashboard." + modelData.toLowerCase())
                    onClicked: dialog.targetChoice = modelData
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "fromButton"
                Layout.fillWidth: true
                font.bold: dialog.valid(dialog.fromChoice)
                text: dialog.valid(dialog.fromChoice) ? dialog.dayText(dialog.fromChoice) : qsTr("dashboard.from")
                onClicked: picker.openFor("from", dialog.fromChoice)
            }
            Button {
                objectName: "toButton"
                Layout.fillWidth: true
                font.bold: dialog.valid(dialog.toChoice)
                text: dialog.valid(dialog.toChoice) ? dialog.dayText(dialog.toChoice) : qsTr("dashboard.to")
                onClicked: picker.openFor("to", dialog.toChoice)
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "resetFilters"
                flat: true
                text: qsTr("dashboard.reset")
                onClicked: { dialog.target.resetFilters(); dialog.close() }
            }
            Button {
                objectName: "applyFilters"
                highlighted: true
                text: qsTr("dashboard.apply")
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
            DayOfWeekRow { Layout.fillWidth: true; locale: grid.locale }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                month: picker.month
                year: picker.year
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
