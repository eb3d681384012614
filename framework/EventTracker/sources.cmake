# Usage and diagnostic events: the tracker, its queue in the shared
# settings, the event vocabulary and the problem kinds.
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EventTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventTrackerEvent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KnownProblem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedDefaultsTracker.cpp
)
