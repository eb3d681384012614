# Network-change detection: a path monitor on route netlink and getifaddrs,
# the IP address survey and the change handler the application subclasses.
target_sources(pjsipkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/AddressSurvey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/BaseNetworkChangeHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/InterfaceTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/IPAddressInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/IPToken.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetlinkSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetworkInterface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetworkPath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetworkPathMonitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetworkState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/NetworkStateReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sources/pjsipkit/network/ServerRoutes.cpp
)
