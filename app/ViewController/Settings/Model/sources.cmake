# SIP account information and the alert provider (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SIPAccountInformation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVAlertViewControllerProvider.cpp
)
