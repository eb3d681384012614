# The queue screen's model, plain C++ (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QueueManagerViewError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueFailure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueManagerViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueValueFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransitionActions.cpp
)
