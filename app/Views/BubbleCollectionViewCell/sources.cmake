# The bubble cell and its wrappers (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BubbleDetailContentView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleDetailContentView.h
    ${CMAKE_CURRENT_LIST_DIR}/BubbleCellWrapperView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleCellWrapperView.h
    ${CMAKE_CURRENT_LIST_DIR}/BubbleCollectionViewCell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleCollectionViewCell.h
)
