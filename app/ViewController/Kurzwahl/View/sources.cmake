# The speed-dial tab: its keys' model, the grid and the key and list editors (library app_shell).
target_sources(app_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlItemProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlListViewModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlItemModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlGridView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCollectionViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlDetailansichtViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlEditTableViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlItemModel.h
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCellDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlGridView.h
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlCollectionViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlDetailansichtViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/KurzwahlEditTableViewController.h
)
