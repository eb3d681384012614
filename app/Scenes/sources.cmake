# Windows, scenes, the alert queue and the call requests they take (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SceneConfigurations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SceneCoordinator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AlertManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SceneDelegates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramCallRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramCallRequests.h
)
