import QtQuick
import QtQuick.Controls

// One Material pictogram by its ligature name.
Label {
    property string name
    property real size: 20
    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    font.capitalization: Font.MixedCase
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
