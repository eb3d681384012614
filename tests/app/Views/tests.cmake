# The waiting overlay, the icon label, the counter badge and the keyed
# label, offscreen; the widgets' hop guard.
calvoria_add_test(app_shared_labels_test LABELS app
    SOURCES Views/SharedLabelsTest.cpp Views/DialWaitingScreenTest.cpp Views/WidgetLifetimeTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)

find_package(Qt6 REQUIRED COMPONENTS Network)
# The bubble and its parts, and the bubble list screen, offscreen: geometry,
# badges, clicks, links, call and voicemail bubbles, the voicemail player on
# a fake audio backend.
calvoria_add_test(app_bubble_views_test LABELS app
    SOURCES Views/BubbleViewsTest.cpp
    LIBS app_shell testsupport Qt6::Test Qt6::Network
    TIMEOUT 60 GROUP app_shell_unit_tests)

# Pictures in bubbles: checked stored paths, measure, in-memory thumbnails,
# the animated view and its decoding limits.
calvoria_add_test(app_bubble_image_test LABELS app
    SOURCES Views/BubbleImageContentTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 60 GROUP app_shell_unit_tests)
