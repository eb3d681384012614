# The speed-dial tab: its keys' model, the grid and the key and list
# editors, with the avatar source and the shared cell metrics (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlItemProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlListViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/ContactAvatarViewDataSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/LayoutConstants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/TwoTextRowDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/TwoTextRowListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/ColorImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlItemModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlGridView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlCollectionViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlDetailansichtViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/View/KurzwahlEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/KurzwahlKeyListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/KurzwahlKeyListView.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlItemModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlCellDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlGridView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlDetailansichtViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/View/KurzwahlEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/Views/KurzwahlKeyListModel.h
    ${PROJECT_SOURCE_DIR}/app/Views/KurzwahlKeyListView.h
    ${PROJECT_SOURCE_DIR}/app/Views/TwoTextRowDelegate.h
    ${PROJECT_SOURCE_DIR}/app/Views/TwoTextRowListView.h
)
