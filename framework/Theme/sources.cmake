# The theme interface, colours, the built-in themes and the theme manager.
# Free of Qt: the Qt side converts colours and fonts (see ../Views).
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Color.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DavirazizuThemes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NamedColors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Theme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeManager.cpp
)
