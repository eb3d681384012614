# The settings pages: general, telephony, audio, notifications, messaging, information, updates,
# problem reports, the developers' page (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PageActivityIndicator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimpleGroupTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopTelHandlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsGeneralGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsMessagingTableViewGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateMessageConfigurationTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserDataViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsRootViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTelefonieViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsNotificationViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsAudioTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsIconSelectViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsIconSelectViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsAudioTableViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsNotificationViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTelefonieViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/PageActivityIndicator.h
    ${CMAKE_CURRENT_LIST_DIR}/SimpleGroupTableViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/DesktopTelHandlers.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsGeneralGroup.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsMessagingTableViewGroup.h
    ${CMAKE_CURRENT_LIST_DIR}/StateMessageConfigurationTableViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/UserDataViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsRootViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsSelectItems.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDebugViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDebugViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsInfoTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogSendenRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BundledDocumentViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImpressumViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LicenceViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsInfoTableViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/LogSendenRow.h
    ${CMAKE_CURRENT_LIST_DIR}/BundledDocumentViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/ImpressumViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/LicenceViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionInfoViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesPresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsUpdateViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackAnotateViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesText.h
    ${CMAKE_CURRENT_LIST_DIR}/VersionInfoViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotesPresenter.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsUpdateViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackAnotateViewController.h
)
# The desktop's "tel:" handlers come from GIO, whose headers name members
# "signals": that file is compiled on its own, away from Qt's keywords.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/DesktopTelHandlers.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Compiled on its own, so the other sources' unity batches (whose file-local
# helpers share names) stay as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SettingsIconSelectViewController.cpp PROPERTIES
                            SKIP_UNITY_BUILD_INCLUSION ON)
# The imprint and licence pages' bundled documents.
qt_add_resources(app_shell "legal_documents"
    PREFIX "/legal"
    BASE "${CMAKE_CURRENT_LIST_DIR}/../../../resources/legal"
    FILES
        ${CMAKE_CURRENT_LIST_DIR}/../../../resources/legal/impressum.html
        ${CMAKE_CURRENT_LIST_DIR}/../../../resources/legal/Licences.html
        ${CMAKE_CURRENT_LIST_DIR}/../../../resources/legal/legal.css
)
