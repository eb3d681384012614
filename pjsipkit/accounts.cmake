# SIP accounts and registration: account model, account manager (state and
# rules, tasks, adding, registration upkeep, registration events).
target_sources(pjsipkit PRIVATE
    Sources/pjsipkit/accounts/Account.cpp
    Sources/pjsipkit/accounts/AccountRegistrationInfo.cpp
    Sources/pjsipkit/accounts/ChallengeGuard.cpp
    Sources/pjsipkit/accounts/LinphoneStackAccounts.cpp
    Sources/pjsipkit/accounts/SIPAccountConfig.cpp
    Sources/pjsipkit/accounts/SIPAccountManager.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerAdding.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerEvents.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerRegistration.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerTasks.cpp
    Sources/pjsipkit/accounts/SIPInstanceIdentifiers.cpp
    Sources/pjsipkit/accounts/SIPUriText.cpp
)
# The challenge guard defines the SIP stack's challenge answer in front of
# the stack's own (accounts/ChallengeGuard.cpp): every program with the layer
# takes it in and exports it, so the engine's and the stack's calls reach it.
target_link_options(pjsipkit INTERFACE
    "LINKER:--undefined=belle_sip_provider_add_authorization"
    "LINKER:--export-dynamic-symbol=belle_sip_provider_add_authorization"
    "LINKER:--export-dynamic-symbol=belle_sip_auth_event_set_passwd"
    "LINKER:--export-dynamic-symbol=belle_sip_auth_event_set_ha1")
