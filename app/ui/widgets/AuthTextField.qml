import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A caption, a filled field with a pictogram in front and, for passwords,
// an eye button at its end, and the field's message below it.
ColumnLayout {
    id: root
    property alias text: field.text
    property alias field: field
    property string caption
    property string hint
    property string icon
    property string errorText
    property bool password: false
    property bool obscured: true
    property int inputHints: Qt.ImhNone
    signal toggleObscure()
    signal edited(string text)

    spacing: 6

    Label {
        text: root.caption
        color: AppTheme.colors.onSurface
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    TextField {
        id: field
        Layout.fillWidth: true
        // The hint is drawn below (hintText), so a long one shrinks to fit
        // rather than being cut off in narrow side-by-side fields.
        Accessible.description: root.hint
        inputMethodHints: root.inputHints
        echoMode: root.password && root.obscured ? TextInput.Password : TextInput.Normal
        // The pictogram sits at the start of the line and the eye at its end,
        // whichever side that is in the writing direction.
        readonly property real startPadding: 40
        readonly property real endPadding: root.password ? 40 : 12
        leftPadding: LayoutMirroring.enabled ? endPadding : startPadding
        rightPadding: LayoutMirroring.enabled ? startPadding : endPadding
        color: AppTheme.colors.onSurface
        onTextEdited: root.edited(text)
        background: Rectangle {
            radius: AppTheme.fieldRadius
            color: AppTheme.colors.fieldFill
            border.width: field.activeFocus ? 2 : 1
            border.color: root.errorText !== "" ? AppTheme.colors.error
                        : field.activeFocus ? AppTheme.colors.fieldBorderFocused : AppTheme.colors.fieldBorder
        }
        Label {
            objectName: "hintText"
            visible: field.length === 0 && field.preeditText === ""
            x: field.leftPadding
            width: field.width - field.leftPadding - field.rightPadding
            height: field.height - 8
            anchors.verticalCenter: parent.verticalCenter
            verticalAlignment: Text.AlignVCenter
            text: root.hint
            font.family: field.font.family
            font.pixelSize: 16
            // Smaller, and on two lines if need be, before anything is cut.
            fontSizeMode: Text.Fit
            minimumPixelSize: 10
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppTheme.colors.onSurfaceVariant
        }
        Label {
            objectName: "fieldIcon"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.icon
            font.family: "Material Icons"
            font.pixelSize: 20
            color: AppTheme.colors.onSurfaceVariant
        }
        ToolButton {
            objectName: "obscureToggle"
            visible: root.password
            implicitWidth: 40
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.obscured ? "visibility" : "visibility_off"
            font.family: "Material Icons"
            font.pixelSize: 20
            font.capitalization: Font.MixedCase
            onClicked: root.toggleObscure()
        }
    }
    Label {
        visible: root.errorText !== ""
        text: root.errorText
        color: AppTheme.colors.error
        font.pixelSize: 12
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
