# The contacts tab's list data and text rules, plain C++ (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContactTextMatching.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactListModel.cpp
)
find_package(PkgConfig REQUIRED)
pkg_check_modules(APP_CONTACTS_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(app PRIVATE PkgConfig::APP_CONTACTS_ICU)
