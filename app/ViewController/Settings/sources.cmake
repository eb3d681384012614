# The own status screen, call forwarding with its editors and the number
# entry, and the developers' page (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PEPAndConnectionStateInfoAndSetViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionConfigurationTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedirectionEditors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDebugViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Kontakte/NummerEingabeTableViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/PEPAndConnectionStateInfoAndSetViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/RedirectionConfigurationTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/RedirectionEditors.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/SettingsDebugViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kontakte/NummerEingabeTableViewController.h
)

# The information page, sending logs, and the imprint and licence pages
# with their bundled documents.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SettingsInfoTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogSendenRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BundledDocumentViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImpressumViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LicenceViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Service/LogSending/LogSendingFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Service/LogSending/LogMailOrShare.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/SettingsInfoTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogSendenRow.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/BundledDocumentViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/ImpressumViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LicenceViewController.h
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
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogFileGroupsView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogLineDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogLinesModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogTextSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogViewer/LogViewModel.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogFileGroupsView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogLineDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogLinesModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogTextSearch.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/LogViewer/LogViewModel.h
)
# The updates page, the release notes it opens and the problem report pages.
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionInfoViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesPresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsUpdateViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackAnotateViewController.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/ReleaseNotesText.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/VersionInfoViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/ReleaseNotesPresenter.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/SettingsUpdateViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/FeedbackViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Settings/FeedbackAnotateViewController.h
)
