# The contact index's internal-number rule.
target_sources(framework PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContactMappingService.cpp
)
