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

# The updates page, the release notes it opens and the problem report pages.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionInfoViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesPresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsUpdateViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackAnotateViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/ReleaseNotesText.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/VersionInfoViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/ReleaseNotesPresenter.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/SettingsUpdateViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/FeedbackViewController.h
    ${PROJECT_SOURCE_DIR}/app/include/app/ViewController/Settings/FeedbackAnotateViewController.h
)
