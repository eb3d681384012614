# The own status screen, call forwarding with its editors and the number
# entry, and the developers' page (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PEPAndConnectionStateInfoAndSetViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionConfigurationTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionEditors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDebugViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Kontakte/NummerEingabeTableViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/PEPAndConnectionStateInfoAndSetViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/RedirectionConfigurationTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/RedirectionEditors.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/SettingsDebugViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Kontakte/NummerEingabeTableViewController.h
)

# The log-file viewer: the group and file tree, one file's lines and their
# filter model.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogFileGroupsView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogLinesModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogTextSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogViewModel.cpp
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/LogViewer/LogFileGroupsView.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/LogViewer/LogLinesModel.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/LogViewer/LogTextSearch.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/LogViewer/LogView.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/LogViewer/LogViewModel.h
)
