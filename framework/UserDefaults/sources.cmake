# Shared settings store: persisted settings, the settings table, the
# cross-process change signal and the setting value types.
find_package(nlohmann_json REQUIRED)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AppGroupSignaler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodableDefault.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Date.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotificationMessageMapping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingCoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedDefaults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedDefaultsAccess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedDefaultsKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingEnums/Codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingEnums/KurzwahlColumnSetting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingEnums/Ringtone.cpp
)
# The settings table's value types come from the logging core (verbosity)
# and the base utilities (HTTP mode, SHA-256).
target_link_libraries(frameworkCore
    PUBLIC QVLogging VIDodidOvar
    PRIVATE nlohmann_json::nlohmann_json)
