# Plain data: call items, timelines, voicemail, attachments, audio devices, alerts (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AppErrorStateStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Redirection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DefaultUser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EntryContactStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonNameComponentsFormatter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonalTimelineMarking.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterablePersonalTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVVoiceMail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecentRecordings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationTimelineEntry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataMimeType.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgoingAttachment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutgoingAttachment.h
    ${CMAKE_CURRENT_LIST_DIR}/PictureFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureFolder.h
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TelHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioRouteCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVAlertViewControllerProvider.cpp
)
# The outgoing attachments' names read the MIME database, whose Qt headers
# bring the emit keyword that the chat headers' "emit" must not meet.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/OutgoingAttachment.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
