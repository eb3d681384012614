# The contacts tab: the list's data and text rules (plain C++, in the
# program's service library), and its screens (in the shell).
find_package(PkgConfig REQUIRED)
pkg_check_modules(APP_CONTACTS_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContactTextMatching.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactListModel.cpp
)
target_link_libraries(app PRIVATE PkgConfig::APP_CONTACTS_ICU)

target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContactListItemModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactListDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactIndexBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactTypeFilterControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactListTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactDetailTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactNumberListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactNumberListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactDetailChatClientManagementViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactChatServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactShortcuts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../AlertPresentation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../BarButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/EmptyStateView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/BackgroundStackView.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactListItemModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactListView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactListDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactIndexBar.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactTypeFilterControl.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactListTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/NumberEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactDetailTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactNumberListModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactNumberListView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactDetailChatClientManagementViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactChatServices.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/ContactShortcuts.h
    ${PROJECT_SOURCE_DIR}/app/Views/BackgroundStackView.h
)
