# The send page with its confirmation and upload dialogs.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/send_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/send_screen.cpp
)
list(APPEND APP_QML_FILES
    ui/widgets/SendConfirmationDialog.qml
    ui/widgets/UploadDialog.qml
)
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/quick_share_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/quick_share_screen.cpp
)
