# The own status screen, call forwarding with its editors and the number
# entry, and the developers' page (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/PEPAndConnectionStateInfoAndSetViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/RedirectionConfigurationTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/RedirectionEditors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/SettingsDebugViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/NummerEingabeTableViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/Views/PEPAndConnectionStateInfoAndSetViewController.h
    ${PROJECT_SOURCE_DIR}/app/Views/RedirectionConfigurationTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/Views/RedirectionEditors.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/SettingsDebugViewController.h
    ${PROJECT_SOURCE_DIR}/app/Views/NummerEingabeTableViewController.h
)

# The information page, sending logs, and the imprint and licence pages
# with their bundled documents.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/View/SettingsInfoTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogSendenRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/BundledDocumentViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ImpressumViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LicenceViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Service/LogSending/LogSendingFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Service/LogSending/LogMailOrShare.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/SettingsInfoTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogSendenRow.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/BundledDocumentViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/ImpressumViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LicenceViewController.h
    ${PROJECT_SOURCE_DIR}/app/Service/LogSending/LogSendingFiles.h
    ${PROJECT_SOURCE_DIR}/app/Service/LogSending/LogMailOrShare.h
)
qt_add_resources(app_shell "legal_documents"
    PREFIX "/legal"
    BASE "${CMAKE_CURRENT_LIST_DIR}/../../resources/legal"
    FILES
        ${CMAKE_CURRENT_LIST_DIR}/../../resources/legal/impressum.html
        ${CMAKE_CURRENT_LIST_DIR}/../../resources/legal/Licences.html
        ${CMAKE_CURRENT_LIST_DIR}/../../resources/legal/legal.css
)
# The log-file viewer: the group and file tree, one file's lines and their
# filter model.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogFileGroupsView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogLineDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogLinesModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogTextSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/LogViewer/LogViewModel.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogLineDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogLinesModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogTextSearch.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/LogViewer/LogViewModel.h
)
# The updates page, the release notes it opens and the problem report pages.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/View/ReleaseNotesText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/VersionInfoViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/ReleaseNotesPresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/SettingsUpdateViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/FeedbackViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/FeedbackAnotateViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/ReleaseNotesText.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/VersionInfoViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/ReleaseNotesPresenter.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/SettingsUpdateViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/FeedbackViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/View/FeedbackAnotateViewController.h
)
