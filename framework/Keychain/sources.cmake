# Keychain item store, records, reset and chat start-up data.
target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AccountSuffix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyChainAccessGroupHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeychainCoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeychainJson.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeychainRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZKeychain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZKeychainChatSetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZKeychainKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZKeychainRefusedDeletes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QZKeychainReset.cpp
)
find_package(nlohmann_json REQUIRED)
target_link_libraries(frameworkCore PUBLIC QVLogging PRIVATE VIDodidOvar nlohmann_json::nlohmann_json)
