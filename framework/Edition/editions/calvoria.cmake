# Edition values of the Calvoria desktop client.
#
# The identifiers at the crash-report and update service are secrets of the
# edition and are not kept in the repository: pass them at configure time as
# CALVORIA_APP_CENTER_ID_LIVE, _BETA, _MAC, _MAC_BETA and _MAC_ALPHA.
set(EDITION_NAME "Calvoria")
set(EDITION_DEFAULT_SERVER "pbx.calvoria.org")
set(EDITION_CALL_PROVIDER_TEMPLATE "CallProviderTemplate")
set(EDITION_APPGROUP "group.org.calvoria.desktop")
set(EDITION_PUSH_TYPE 7)
set(EDITION_AUTOMATICLY_CHOOSABLE_ACCOUNTS "abcd")
set(EDITION_MAIN_APP_IDENTIFIER "org.calvoria.desktop")
set(EDITION_PRIVACY_URL "https://www.calvoria.org/privacy")
set(EDITION_RINGTONE_NAME "Calvoria ringtone")
set(EDITION_DEFAULT_APP_ICON_FILENAME "AppIcon")
