# Start-up, life cycle, menus, single instance, stored-value migration (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DeviceIdentifier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoredValueMigration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessNeighbours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FirstWindowGate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FirstWindowGate.h
    ${CMAKE_CURRENT_LIST_DIR}/LifecycleBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SleepSignalRelay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuElements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutArguments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutArguments.h
    ${CMAKE_CURRENT_LIST_DIR}/ThemeBindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationColors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeBindings.h
    ${CMAKE_CURRENT_LIST_DIR}/MainMenu.h
    ${CMAKE_CURRENT_LIST_DIR}/LifecycleBridge.h
    ${CMAKE_CURRENT_LIST_DIR}/SleepSignalRelay.h
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
    ${CMAKE_CURRENT_LIST_DIR}/AppRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramCrashReporting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestTrustSetting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestTrustSetting.h
    ${CMAKE_CURRENT_LIST_DIR}/ProgramEntryActions.cpp
)
