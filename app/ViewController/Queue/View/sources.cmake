# The queue screen's widgets (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TransitionButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransitionButton.h
    ${CMAKE_CURRENT_LIST_DIR}/QueueListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueListModel.h
    ${CMAKE_CURRENT_LIST_DIR}/QueueTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueTable.h
    ${CMAKE_CURRENT_LIST_DIR}/CompactOptionQueueTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompactOptionQueueTable.h
    ${CMAKE_CURRENT_LIST_DIR}/QueueManagerView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueManagerView.h
)
