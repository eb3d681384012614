# Service-layer error and the server-side settings: keys, readers, and their
# synchronisation with the PBX.
find_package(nlohmann_json REQUIRED)

target_sources(framework PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ForeignError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestErrorText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoMessageHandlerError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVServiceManagerError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoFavoritenKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IMFeatureMode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerSettingReaders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerSettingsValueTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerSettingsManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerSettingsIconsAndThemes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerSettingsWriteBack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PEPDefaultMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestApiVersionGate.cpp
)
target_link_libraries(framework
    PUBLIC VelistoRestConnector
    PRIVATE nlohmann_json::nlohmann_json)
