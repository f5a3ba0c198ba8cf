# Desktop integration: the update dialog, the hot-key editor, the share test page.
list(APPEND APP_QML_FILES
    ui/widgets/UpdateDialog.qml
)
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/widgets/shortcut_config_widget.h ${CMAKE_CURRENT_LIST_DIR}/widgets/shortcut_config_widget.cpp
)
list(APPEND APP_QML_FILES
    ui/widgets/ShortcutConfigWidget.qml
    ui/widgets/ShortcutSuggestionsDialog.qml
)
