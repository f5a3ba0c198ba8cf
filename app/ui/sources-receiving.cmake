# Receiving and history: the transfer history page's state (its view is
# listed with the dashboard's pages).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/transactions_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/transactions_screen.cpp
)
list(APPEND APP_QML_FILES
    ui/widgets/TransactionCard.qml
    ui/widgets/TransactionsFilterDialog.qml
)
# The transfer details dialog's state.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/transaction_details_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/transaction_details_screen.cpp
)
# Downloads from the details dialog: where received files go and the runs.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/received_files.h ${CMAKE_CURRENT_LIST_DIR}/../services/received_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../services/download_runs.h ${CMAKE_CURRENT_LIST_DIR}/../services/download_runs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../services/unfinished_downloads.h ${CMAKE_CURRENT_LIST_DIR}/../services/unfinished_downloads.cpp
)
