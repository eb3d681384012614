# The first-run walkthrough on Qt's offscreen platform over the HTTPS test
# PBX: card kinds, chain, login, SIP step and start sequence.
calvoria_add_test(app_walkthrough_test LABELS app
    SOURCES WalkThrough/WalkThroughPagesTest.cpp WalkThrough/WalkThroughLoginTest.cpp
    LIBS app_shell testsupport Qt6::Test
    TIMEOUT 90 GROUP app_shell_unit_tests)
