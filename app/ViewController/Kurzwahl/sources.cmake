# The speed-dial tab: its keys' model, the grid and the key and list
# editors, with the avatar source and the shared cell metrics (in the shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../../ViewModels/KurzwahlItemProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../ViewModels/KurzwahlListViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/ContactAvatarViewDataSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/LayoutConstants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/TwoTextRowDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/TwoTextRowListView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Views/ColorImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlItemModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlGridView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCollectionViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlDetailansichtViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlKeyListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlKeyListView.cpp
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlItemModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlCellDelegate.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlGridView.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlCollectionViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlDetailansichtViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlEditTableViewController.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlKeyListModel.h
    ${PROJECT_SOURCE_DIR}/app/ViewController/Kurzwahl/KurzwahlKeyListView.h
    ${PROJECT_SOURCE_DIR}/app/Views/TwoTextRowDelegate.h
    ${PROJECT_SOURCE_DIR}/app/Views/TwoTextRowListView.h
)
