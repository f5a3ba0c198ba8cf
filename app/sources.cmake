# Start-up of the library and the root view.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup.h ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_seams.h ${CMAKE_CURRENT_LIST_DIR}/shell_seams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quorvel_app.h ${CMAKE_CURRENT_LIST_DIR}/quorvel_app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app_environment.h ${CMAKE_CURRENT_LIST_DIR}/app_environment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_gate_backend.h ${CMAKE_CURRENT_LIST_DIR}/session_gate_backend.cpp
)
list(APPEND APP_QML_FILES
    qml/Main.qml
    qml/FallbackErrorView.qml
)
