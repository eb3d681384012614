# The assistant's intents as plain values (no assistant on the desktop).
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/StatusIntents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IntentInteractionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonPictureProvider.cpp
)
