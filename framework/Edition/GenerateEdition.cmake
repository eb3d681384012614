# calvoria_generate_edition(EDITION_FILE <file> OUTPUT <cpp> FUNCTION <name>
#                           [SECRETS_FROM_CACHE])
#
# Reads one edition file (a CMake script setting EDITION_* variables) and
# writes a C++ source defining `const framework::EditionValues& <name>()`.
# Required texts must be present; the optional texts (call provider template,
# service identifiers) are absent when unset or empty. The three switches
# EDITION_DISABLE_CHAT_ENCYPTION, EDITION_MAKE_IP_DEFAULT_ON_ACTIVATE and
# EDITION_DISABLE_APP_ICON_SELECTION default to false.
# With SECRETS_FROM_CACHE, non-empty CALVORIA_APP_CENTER_ID_* variables supply
# the service identifiers, which thus stay out of the repository.

function(_calvoria_edition_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(_calvoria_edition_optional out value)
    if("${value}" STREQUAL "")
        set(${out} "std::nullopt" PARENT_SCOPE)
    else()
        _calvoria_edition_literal(lit "${value}")
        set(${out} "std::string(${lit})" PARENT_SCOPE)
    endif()
endfunction()

function(_calvoria_edition_flag out value)
    if(value)
        set(${out} "true" PARENT_SCOPE)
    else()
        set(${out} "false" PARENT_SCOPE)
    endif()
endfunction()

function(calvoria_generate_edition)
    cmake_parse_arguments(E "SECRETS_FROM_CACHE" "EDITION_FILE;OUTPUT;FUNCTION" "" ${ARGN})
    if(NOT EXISTS "${E_EDITION_FILE}")
        message(FATAL_ERROR "Edition file not found: ${E_EDITION_FILE}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${E_EDITION_FILE}")

    foreach(v NAME DEFAULT_SERVER CALL_PROVIDER_TEMPLATE APPGROUP PUSH_TYPE
              APP_CENTER_ID_LIVE APP_CENTER_ID_BETA DISABLE_CHAT_ENCYPTION
              AUTOMATICLY_CHOOSABLE_ACCOUNTS MAKE_IP_DEFAULT_ON_ACTIVATE
              DISABLE_APP_ICON_SELECTION MAIN_APP_IDENTIFIER PRIVACY_URL
              RINGTONE_NAME APP_CENTER_ID_MAC APP_CENTER_ID_MAC_BETA
              APP_CENTER_ID_MAC_ALPHA DEFAULT_APP_ICON_FILENAME)
        unset(EDITION_${v})
    endforeach()
    include("${E_EDITION_FILE}")

    set(_secrets APP_CENTER_ID_LIVE APP_CENTER_ID_BETA APP_CENTER_ID_MAC
                 APP_CENTER_ID_MAC_BETA APP_CENTER_ID_MAC_ALPHA)
    if(E_SECRETS_FROM_CACHE)
        foreach(v IN LISTS _secrets)
            if(NOT "${CALVORIA_${v}}" STREQUAL "")
                set(EDITION_${v} "${CALVORIA_${v}}")
            endif()
        endforeach()
    endif()

    foreach(v NAME DEFAULT_SERVER APPGROUP MAIN_APP_IDENTIFIER PRIVACY_URL
              RINGTONE_NAME DEFAULT_APP_ICON_FILENAME)
        if("${EDITION_${v}}" STREQUAL "")
            message(FATAL_ERROR "Edition file ${E_EDITION_FILE} does not set EDITION_${v}")
        endif()
        _calvoria_edition_literal(LIT_${v} "${EDITION_${v}}")
    endforeach()
    if(NOT "${EDITION_PUSH_TYPE}" MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "Edition file ${E_EDITION_FILE}: EDITION_PUSH_TYPE must be an integer")
    endif()
    set(LIT_PUSH_TYPE "${EDITION_PUSH_TYPE}")
    foreach(v CALL_PROVIDER_TEMPLATE ${_secrets})
        _calvoria_edition_optional(LIT_${v} "${EDITION_${v}}")
    endforeach()
    foreach(v DISABLE_CHAT_ENCYPTION MAKE_IP_DEFAULT_ON_ACTIVATE DISABLE_APP_ICON_SELECTION)
        _calvoria_edition_flag(LIT_${v} "${EDITION_${v}}")
    endforeach()

    # One character each, written as hex escapes so any byte survives.
    set(LIT_ACCOUNTS "")
    string(LENGTH "${EDITION_AUTOMATICLY_CHOOSABLE_ACCOUNTS}" _n)
    if(_n GREATER 0)
        math(EXPR _last "${_n} - 1")
        foreach(i RANGE 0 ${_last})
            string(SUBSTRING "${EDITION_AUTOMATICLY_CHOOSABLE_ACCOUNTS}" ${i} 1 _c)
            string(HEX "${_c}" _hex)
            list(APPEND LIT_ACCOUNTS "'\\x${_hex}'")
        endforeach()
    endif()
    list(JOIN LIT_ACCOUNTS ", " LIT_ACCOUNTS)

    set(EDITION_FUNCTION "${E_FUNCTION}")
    get_filename_component(EDITION_SOURCE_NAME "${E_EDITION_FILE}" NAME)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EditionValues.cpp.in" "${E_OUTPUT}" @ONLY)
endfunction()
