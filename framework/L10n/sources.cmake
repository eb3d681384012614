# Localized texts of the framework and the Unicode text operations its
# lookups use.
pkg_check_modules(FRAMEWORK_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/L10n.cpp
    ${CMAKE_CURRENT_LIST_DIR}/L10nFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/L10nStringTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UnicodeText.cpp
)
target_link_libraries(frameworkCore PRIVATE PkgConfig::FRAMEWORK_ICU)
