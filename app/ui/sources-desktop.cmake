# Desktop integration: the update dialog, the hot-key editor, the share test page.
list(APPEND APP_QML_FILES
    ui/widgets/UpdateDialog.qml
)
