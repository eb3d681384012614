# The contacts tab: the list's data and text rules (plain C++, in the
# program's service library), and its screens (in the shell).
find_package(PkgConfig REQUIRED)
pkg_check_modules(APP_CONTACTS_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Model/ContactTextMatching.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Model/ContactListModel.cpp
)
target_link_libraries(app PRIVATE PkgConfig::APP_CONTACTS_ICU)

target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactListItemModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactListDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactIndexBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactTypeFilterControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactListTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/NumberEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactDetailTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactNumberListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactNumberListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactDetailChatClientManagementViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactChatServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ContactShortcuts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../AlertPresentation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../BarButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/EmptyStateView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/BackgroundStackView.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactListItemModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactListView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactListDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactIndexBar.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactTypeFilterControl.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactListTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/NumberEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactDetailTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactNumberListModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactNumberListView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactChatServices.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/View/ContactShortcuts.h
    ${PROJECT_SOURCE_DIR}/app/Views/BackgroundStackView.h
)
