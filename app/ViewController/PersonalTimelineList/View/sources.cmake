# The timeline list screen (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineListCollectionViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineListCollectionViewController.h
)
