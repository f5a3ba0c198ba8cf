import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Route "/register": sign-up after accepting the terms, or browser sign-up.
Page {
    id: page
    objectName: "registerScreen"
    readonly property bool wide: width >= 900
    readonly property bool compact: Breakpoints.isCompact(width)

    RegisterController {
        id: reg
        current: page.StackView.status === StackView.Active || page.StackView.status === StackView.Activating
                 || page.StackView.view === null
    }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        AuthSidePanel {
            objectName: "sidePanel"
            visible: page.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            logoFallback: true
            illustration: "qrc:/assets/images/Sign up-amico.png"
            title: qsTr("auth.register.joinText")
            subtitle: qsTr("client_custom.register.subtitle")
        }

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

                // A tap outside the controls takes the focus from the fields.
                TapHandler { onTapped: page.forceActiveFocus() }

                Item { Layout.preferredHeight: 40 }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("auth.register.createAccount")
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("auth.register.joinText")
                    color: AppTheme.colors.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                AuthTextField {
                    objectName: "emailField"
                    Layout.fillWidth: true
                    caption: qsTr("auth.login.yourEmail")
                    hint: qsTr("auth.login.yourEmail")
                    icon: "mail_outline"
                    inputHints: Qt.ImhEmailCharactersOnly
                    text: reg.email
                    errorText: reg.emailError !== "" ? qsTr(reg.emailError) : ""
                    onEdited: (value) => reg.email = value
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compact ? 1 : 2
                    columnSpacing: 16
                    rowSpacing: 16
                    AuthTextField {
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        caption: qsTr("auth.login.password")
                        hint: qsTr("auth.login.password")
                        icon: "lock_outline"
                        password: true
                        obscured: reg.obscurePassword
                        text: reg.password
                        errorText: reg.passwordError !== "" ? qsTr(reg.passwordError) : ""
                        onEdited: (value) => reg.password = value
                        onToggleObscure: reg.obscurePassword = !reg.obscurePassword
                    }
                    AuthTextField {
                        objectName: "confirmPasswordField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        caption: qsTr("auth.register.confirmPassword")
                        hint: qsTr("auth.register.confirmPassword")
                        icon: "lock_outline"
                        password: true
                        obscured: reg.obscureConfirmPassword
                        text: reg.confirmPassword
                        errorText: reg.confirmPasswordError !== "" ? qsTr(reg.confirmPasswordError) : ""
                        onEdited: (value) => reg.confirmPassword = value
                        onToggleObscure: reg.obscureConfirmPassword = !reg.obscureConfirmPassword
                    }
                }
                CheckBox {
                    objectName: "termsCheck"
                    Layout.fillWidth: true
                    checked: reg.acceptTerms
                    text: qsTr("client_custom.register.agree_terms")
                    onToggled: reg.acceptTerms = checked
                }
                BusyButton {
                    objectName: "registerButton"
                    text: qsTr("auth.register.createAccount")
                    busy: reg.isLoading
                    onClicked: reg.handleRegister()
                }
                OrSeparator {
                    Layout.fillWidth: true
                    text: qsTr("auth.login.orContinueWith")
                }
                BusyButton {
                    outlined: true
                    image: "qrc:/assets/icons/google.svg"
                    text: qsTr("auth.login.continueGoogle")
                    busy: reg.isLoading
                    onClicked: reg.handleOAuthLogin("google")
                }
                BusyButton {
                    outlined: true
                    image: ThemeProvider.dark ? "qrc:/assets/icons/apple-light.svg" : "qrc:/assets/icons/apple.svg"
                    text: qsTr("auth.login.continueApple")
                    busy: reg.isLoading
                    onClicked: reg.handleOAuthLogin("apple")
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Label {
                        text: qsTr("auth.register.haveAccount")
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    Label {
                        objectName: "loginLink"
                        text: qsTr("general.login")
                        color: AppTheme.colors.primary
                        font.weight: Font.DemiBold
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: reg.backToLogin()
                        }
                    }
                }
                Item { Layout.preferredHeight: 32 }
            }
        }
    }

    ThemeToggleButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
    }
}
