# The dashboard frame: the dashboard with its sidebar and header, the least
# pages of the areas that later work fills, and the least device setup.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/dashboard_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/dashboard_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/device_setup_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/device_setup_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/dashboard_header.h ${CMAKE_CURRENT_LIST_DIR}/widgets/dashboard_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/dashboard_sidebar.h ${CMAKE_CURRENT_LIST_DIR}/widgets/dashboard_sidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/bug_report_dialog.h ${CMAKE_CURRENT_LIST_DIR}/widgets/bug_report_dialog.cpp
)
list(APPEND APP_QML_FILES
    ui/screens/DashboardScreen.qml
    ui/screens/DeviceSetupScreen.qml
    ui/screens/TransactionsScreen.qml
    ui/screens/DevicesScreen.qml
    ui/screens/SendScreen.qml
    ui/screens/FriendsScreen.qml
    ui/screens/SupportTicketsListScreen.qml
    ui/screens/SettingsScreen.qml
    ui/widgets/DashboardSidebar.qml
    ui/widgets/DashboardHeader.qml
    ui/widgets/NotificationPanel.qml
    ui/widgets/HowToUseDialog.qml
    ui/widgets/BugReportDialog.qml
    ui/widgets/TransactionDetailsDialog.qml
    ui/widgets/IconGlyph.qml
)
