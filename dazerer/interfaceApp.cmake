# The secure messaging engine: application interface, command queue with its
# worker thread, cross-process database lock, error texts, XMPP transport
# adapter and the structured command messages.
target_sources(dazerer PRIVATE
    interfaceApp/AppInterfaceImpl.cpp
    interfaceApp/CommandQueue.cpp
    interfaceApp/DeliverMessage.cpp
    interfaceApp/DeliveredDescriptor.cpp
    interfaceApp/DeviceCommands.cpp
    interfaceApp/DeviceQueries.cpp
    interfaceApp/DeviceValidation.cpp
    interfaceApp/DatabaseLock.cpp
    interfaceApp/ErrorCodes.cpp
    interfaceApp/PendingOperations.cpp
    interfaceApp/PrepareMessage.cpp
    interfaceApp/ReceiveMessage.cpp
    interfaceApp/ReceivedDescriptor.cpp
    interfaceApp/RestServerInterfaceImpl.cpp
    interfaceApp/SendMessage.cpp
    interfaceApp/SendActions.cpp
    interfaceApp/StructuredMessage.cpp
    interfaceApp/XmppTransport.cpp
)
