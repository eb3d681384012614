# The call window's widgets (library app_qt).
target_sources(app_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChooseCallMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooseCallMenu.h
    ${CMAKE_CURRENT_LIST_DIR}/CallViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberPadKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberPadKeys.h
    ${CMAKE_CURRENT_LIST_DIR}/CallViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/VolumeViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VolumeViewController.h
)
