import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Route "/login": password and browser sign-in; registration and password
// reset open over it.
Page {
    id: page
    objectName: "loginScreen"
    readonly property bool wide: width >= 900

    LoginController {
        id: login
        current: page.StackView.status === StackView.Active || page.StackView.status === StackView.Activating
                 || page.StackView.view === null
    }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            contentWidth: availableWidth

            ColumnLayout {
                width: Math.min(scroller.availableWidth - 48, 446)
                x: (scroller.availableWidth - width) / 2
                spacing: 16

                Item { Layout.preferredHeight: 48 }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("auth.login.welcomeBack")
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("auth.login.signInText")
                    color: AppTheme.colors.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    objectName: "errorBanner"
                    visible: login.errorMessage !== ""
                    Layout.fillWidth: true
                    implicitHeight: bannerRow.implicitHeight + 20
                    radius: 8
                    color: AppTheme.colors.errorContainer
                    RowLayout {
                        id: bannerRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 10
                        Label {
                            text: "error_outline"
                            font.family: "Material Icons"
                            font.pixelSize: 22
                            color: AppTheme.colors.error
                        }
                        Label {
                            objectName: "errorBannerText"
                            Layout.fillWidth: true
                            // May carry the server's own words.
                            text: login.errorMessage
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppTheme.colors.onErrorContainer
                        }
                        ToolButton {
                            text: "close"
                            font.family: "Material Icons"
                            font.capitalization: Font.MixedCase
                            onClicked: login.clearError()
                        }
                    }
                }

                AuthTextField {
                    objectName: "emailField"
                    Layout.fillWidth: true
                    caption: qsTr("auth.login.yourEmail")
                    hint: qsTr("auth.login.yourEmail")
                    icon: "mail_outline"
                    inputHints: Qt.ImhEmailCharactersOnly
                    text: login.email
                    errorText: login.emailError !== "" ? qsTr(login.emailError) : ""
                    onEdited: (value) => login.email = value
                }
                AuthTextField {
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    caption: qsTr("auth.login.password")
                    hint: qsTr("auth.login.password")
                    icon: "lock_outline"
                    password: true
                    obscured: login.obscurePassword
                    text: login.password
                    errorText: login.passwordError !== "" ? qsTr(login.passwordError) : ""
                    onEdited: (value) => login.password = value
                    onToggleObscure: login.obscurePassword = !login.obscurePassword
                    field.onAccepted: login.handleLogin()
                }
                Label {
                    objectName: "forgotPasswordLink"
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("auth.login.forgotPassword")
                    color: AppTheme.colors.primary
                    font.weight: Font.DemiBold
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: login.openForgotPassword()
                    }
                }
                BusyButton {
                    objectName: "loginButton"
                    text: qsTr("auth.login.loginBtn")
                    busy: login.isLoading
                    onClicked: login.handleLogin()
                }
                OrSeparator {
                    Layout.fillWidth: true
                    text: qsTr("auth.login.orContinueWith")
                }
                BusyButton {
                    objectName: "googleButton"
                    outlined: true
                    image: "qrc:/assets/icons/google.svg"
                    text: qsTr("auth.login.continueGoogle")
                    busy: login.isLoading
                    onClicked: login.handleOAuthLogin("google")
                }
                BusyButton {
                    objectName: "appleButton"
                    outlined: true
                    image: ThemeProvider.dark ? "qrc:/assets/icons/apple-light.svg" : "qrc:/assets/icons/apple.svg"
                    text: qsTr("auth.login.continueApple")
                    busy: login.isLoading
                    onClicked: login.handleOAuthLogin("apple")
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Label {
                        text: qsTr("auth.login.noAccount")
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    Label {
                        objectName: "registerLink"
                        text: qsTr("auth.login.registerLink")
                        color: AppTheme.colors.primary
                        font.weight: Font.DemiBold
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: login.openRegister()
                        }
                    }
                }
                Item { Layout.preferredHeight: 32 }
            }
        }

        AuthSidePanel {
            objectName: "sidePanel"
            visible: page.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            illustration: "qrc:/assets/images/Filing system-rafiki.png"
            title: qsTr("auth.promo.title")
            subtitle: qsTr("auth.promo.subtitle")
        }
    }

    ThemeToggleButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
    }
}
