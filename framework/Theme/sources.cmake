# The built-in themes (identifiers and names) and the theme manager.
target_sources(framework PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DavirazizuThemes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeManager.cpp
)
