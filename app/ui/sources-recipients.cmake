# Recipients: the devices page with its device settings, the device
# vocabulary both device pages share, and the friends page.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/device_icons.h
    ${CMAKE_CURRENT_LIST_DIR}/screens/recipients_support.h
    ${CMAKE_CURRENT_LIST_DIR}/screens/devices_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/devices_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/friends_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/friends_screen.cpp
)
list(APPEND APP_QML_FILES
    ui/widgets/DeviceCard.qml
    ui/widgets/DeviceSettingsDialog.qml
    ui/widgets/RemoveDeviceDialog.qml
    ui/widgets/AddDeviceDialog.qml
    ui/widgets/RemoveFriendDialog.qml
    ui/widgets/AddFriendDialog.qml
)
