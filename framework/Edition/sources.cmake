# Edition configuration: the values come from one edition file chosen at
# configure time and are compiled into the framework.
include("${CMAKE_CURRENT_LIST_DIR}/GenerateEdition.cmake")

set(CALVORIA_EDITION "calvoria" CACHE STRING
    "Edition to build: a file name (without .cmake) in framework/Edition/editions")
foreach(_secret LIVE BETA MAC MAC_BETA MAC_ALPHA)
    set(CALVORIA_APP_CENTER_ID_${_secret} "" CACHE STRING
        "Crash/update service identifier of the edition (kept out of the repository)")
endforeach()

calvoria_generate_edition(
    EDITION_FILE "${CMAKE_CURRENT_LIST_DIR}/editions/${CALVORIA_EDITION}.cmake"
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/BuiltEditionValues.cpp"
    FUNCTION framework::builtEditionValues
    SECRETS_FROM_CACHE)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CalvoriaConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Davirazizu.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/generated/BuiltEditionValues.cpp
)
