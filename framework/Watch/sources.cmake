# The records of the watch link.
target_sources(frameworkCore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WatchExchange.cpp)
