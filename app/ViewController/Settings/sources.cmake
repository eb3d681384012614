# The own status screen and call forwarding with their editors and the
# number entry (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PEPAndConnectionStateInfoAndSetViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionConfigurationTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionEditors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Kontakte/NummerEingabeTableViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/PEPAndConnectionStateInfoAndSetViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/RedirectionConfigurationTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/RedirectionEditors.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Kontakte/NummerEingabeTableViewController.h
)
