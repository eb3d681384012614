# The records of the watch link.
target_sources(framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WatchExchange.cpp)
