# The assistant's intents as plain values (no assistant on the desktop).
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/StatusIntents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IntentInteractionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonPictureProvider.cpp
)

if(CALVORIA_BUILD_BENCHMARKS)
    add_executable(framework_person_list_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/PersonListBenchmark.cpp)
    target_link_libraries(framework_person_list_benchmark PRIVATE framework platform)
endif()
