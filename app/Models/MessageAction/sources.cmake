# A chat message's bubble and its actions (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChatMessageBubble.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatVoiceMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatMessageActions.cpp
)
