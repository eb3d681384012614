# Timelines: filter, list model, paging and bubble actions (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineListViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineMappable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineBadgeBatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserConversationModelPaging.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserConversationModelLoading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineBubbleActions.cpp
)
