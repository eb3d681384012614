# A chat message's actions over a SQLCipher repository, the in-memory
# previews and the viewer; the list of the own chat devices.
calvoria_add_test(app_chat_message_actions_test LABELS app
    SOURCES Conversation/ChatMessageActionsTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

calvoria_add_test(app_chat_management_list_test LABELS app
    SOURCES Conversation/ChatManagementListTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

calvoria_add_test(app_bubble_list_test LABELS app
    SOURCES Conversation/BubbleListTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

calvoria_add_test(app_conversation_screen_test LABELS app
    SOURCES Conversation/ConversationScreenTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)

# Sending attachments: names and types, refused documents, the picture grid
# over a real folder, the panel above the bar, the conversation's gate, and
# the voice message recorder over a fake recorder and clock.
calvoria_add_test(app_attachment_sending_test LABELS app
    SOURCES Conversation/AttachmentSendingTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)

# Voicemail bubbles against the HTTPS test server: a recording shown again.
calvoria_add_test(app_voicemail_bubbles_test LABELS app
    SOURCES Conversation/VoicemailBubblesTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)
