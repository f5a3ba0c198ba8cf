# Navigation, dialogs, the first screens and the placeholders later issues fill.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/navigator.h ${CMAKE_CURRENT_LIST_DIR}/navigator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_host.h ${CMAKE_CURRENT_LIST_DIR}/dialog_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/breakpoints.h ${CMAKE_CURRENT_LIST_DIR}/breakpoints.cpp
    ${CMAKE_CURRENT_LIST_DIR}/next_frame.h ${CMAKE_CURRENT_LIST_DIR}/next_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoration_clock.h ${CMAKE_CURRENT_LIST_DIR}/decoration_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/renderer_safe_style.h ${CMAKE_CURRENT_LIST_DIR}/renderer_safe_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/splash_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/splash_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/auth_wrapper.h ${CMAKE_CURRENT_LIST_DIR}/screens/auth_wrapper.cpp
)
list(APPEND APP_QML_FILES
    ui/ShellStack.qml
    ui/DialogLayer.qml
    ui/FlatElevationEffect.qml
    ui/FlatToolButton.qml
    ui/FlatButton.qml
    ui/FlatMenuItem.qml
    ui/FlatItemDelegate.qml
    ui/FlatCheckBox.qml
    ui/FlatSwitch.qml
    ui/widgets/BrandLogo.qml
    ui/widgets/PlaceholderPage.qml
    ui/screens/SplashScreen.qml
    ui/screens/AuthWrapper.qml
    ui/screens/TestShareScreen.qml
    ui/screens/QuickShareScreen.qml
)

# Screens built by later work list themselves in ui/sources-<area>.cmake.
file(GLOB APP_UI_AREA_SOURCE_LISTS ${CMAKE_CURRENT_LIST_DIR}/sources-*.cmake)
foreach(area_list ${APP_UI_AREA_SOURCE_LISTS})
    include(${area_list})
endforeach()
