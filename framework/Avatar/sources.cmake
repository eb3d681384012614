# Avatar data: presence states and their colours, the data-source
# interfaces, the static data source and the avatar sizes. The views that
# draw avatars live in the Qt-side library (../Views).
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AvatarConstants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AvatarStateInfo.cpp
)
# The avatar state carries the chat layer's presence value.
target_link_libraries(frameworkCore PUBLIC DazErerKitPresence)
