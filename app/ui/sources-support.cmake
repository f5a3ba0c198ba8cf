# Support: the tickets list with the new-ticket form, and one ticket's
# conversation. The list page itself is listed with the dashboard's pages.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/support_tickets_list_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/support_tickets_list_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/support_ticket_detail_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/support_ticket_detail_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/support_attachment_messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/attachment_download.h ${CMAKE_CURRENT_LIST_DIR}/screens/attachment_download.cpp
)
list(APPEND APP_QML_FILES
    ui/screens/SupportTicketDetailScreen.qml
    ui/widgets/SupportTicketCard.qml
    ui/widgets/SupportChip.qml
    ui/widgets/SupportNewTicketForm.qml
    ui/widgets/SupportAttachmentView.qml
    ui/widgets/ProgressRing.qml
    ui/widgets/SupportImagePreview.qml
    ui/widgets/SupportMessageBubble.qml
)
