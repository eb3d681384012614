# SIP accounts and registration: account model, account manager (state and
# rules, tasks, adding, registration upkeep, registration events).
target_sources(pjsipkit PRIVATE
    Sources/pjsipkit/accounts/Account.cpp
    Sources/pjsipkit/accounts/AccountRegistrationInfo.cpp
    Sources/pjsipkit/accounts/SIPAccountConfig.cpp
    Sources/pjsipkit/accounts/SIPAccountManager.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerAdding.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerEvents.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerRegistration.cpp
    Sources/pjsipkit/accounts/SIPAccountManagerTasks.cpp
    Sources/pjsipkit/accounts/SIPInstanceIdentifiers.cpp
    Sources/pjsipkit/accounts/SIPUriText.cpp
)
