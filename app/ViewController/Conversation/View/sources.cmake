# A conversation's timeline screen (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/ConversationServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationServices.h
)
