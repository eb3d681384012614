# The car display's templates and their list handlers (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CPTemplates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlayContactTemplate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlayCallHistoryHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlayContactListHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlayKurzwahlHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlayMessagingHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarPlaySceneDelegate.cpp
)
