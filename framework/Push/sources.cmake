# Push payloads, notification categories and the push-token registration.
find_package(ZLIB REQUIRED)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ZlibData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XMPPPayloadDecoder.cpp
)
target_link_libraries(frameworkCore PRIVATE ZLIB::ZLIB)

# Push-token registration talks to the PBX through the REST facade.
target_sources(framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DNDPushManager.cpp)
target_link_libraries(framework PUBLIC VelistoRestConnector)
