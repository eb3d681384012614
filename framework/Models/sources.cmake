# Small records shared across subsystems: chat start-up data, chat database
# paths, the chat name caches, the stored OAuth token.
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CharacterSetScalars.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatDatabasePaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstantMessageNameCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoAuthToken.cpp
)
find_package(nlohmann_json REQUIRED)
# The chat start-up data are the chat module's own record (a header-only
# target, so the framework needs no messaging library for it).
target_link_libraries(frameworkCore PUBLIC QVLogging DazErerKitSetup PRIVATE nlohmann_json::nlohmann_json)
