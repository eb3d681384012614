# The first-run guide (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TextFieldBulletinPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaitingBulletinPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SIPAccountSelectoinBulletinPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelectCardPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PermissionCardPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WelcomePageItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoginPendingPageItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InfoPlistStrings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkThroughManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkThroughLogin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkThroughSIP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkThroughStartSequence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkThroughPasswordPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopContactsAccess.cpp
)
