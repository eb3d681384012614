# A test edition with values that need escaping, one switch on and only some
# service identifiers present.
set(EDITION_NAME "Odd \"Edition\" \\ Ü")
set(EDITION_DEFAULT_SERVER "pbx.odd.example")
set(EDITION_APPGROUP "group.example.odd")
set(EDITION_PUSH_TYPE -3)
set(EDITION_APP_CENTER_ID_MAC "mac-live-id")
set(EDITION_DISABLE_CHAT_ENCYPTION ON)
set(EDITION_AUTOMATICLY_CHOOSABLE_ACCOUNTS "a;?z")
set(EDITION_MAIN_APP_IDENTIFIER "org.example.odd")
set(EDITION_PRIVACY_URL "https://odd.example/privacy?x=1&y=\"2\"")
set(EDITION_RINGTONE_NAME "odd tone")
set(EDITION_DEFAULT_APP_ICON_FILENAME "OddIcon")
