# Contacts: the contact models and their numbers, the number normaliser and
# the contact index's number rules.
find_path(PHONENUMBER_INCLUDE_DIR phonenumbers/phonenumberutil.h REQUIRED)
find_library(PHONENUMBER_LIBRARY phonenumber REQUIRED)
# The number normaliser opens the library on its first parse, not the
# loader at the program's start (QVRCore's list of needed libraries loses
# it, cmake/QVRCore.cmake).
include(LibrarySonames)
calvoria_library_sonames(_phonenumber_soname ${PHONENUMBER_LIBRARY})
set(CALVORIA_PHONENUMBER_LIBRARY "${_phonenumber_soname}" CACHE INTERNAL "The phone-number library's soname")
calvoria_sonames_definition(_phonenumber_definition CALVORIA_PHONENUMBER_LIBRARY ${_phonenumber_soname})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/NumberFormatter.cpp PROPERTIES
                            COMPILE_DEFINITIONS "${_phonenumber_definition}")
find_package(Protobuf REQUIRED)
find_package(nlohmann_json REQUIRED)

target_sources(frameworkCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AdressBookConnector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatNameMerge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompareHandles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactCluster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Contact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactMappingList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactMappingService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContactText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompactStringMap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HelperCacheFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdentifierMap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdentifierTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IMHandleConverter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexFileDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexFileEncoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Kurzwahl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalContact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberFormatter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackedKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackedNumbers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Participant.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersistantValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonNameComponents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhoneNumber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QVCacheManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoFavorit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VCardReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VelistoHandleLabel.cpp
)
# The records' conversions from and to the REST client's records go with the
# server-side part of the framework (../ServerSettings), so the rest of the
# contacts code needs no REST client.
target_sources(framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ContactRecordConversions.cpp)
# The source index files are property lists.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# Opened with the first index file read or written, not by the loader at
# the program's start (cmake/QVRCore.cmake takes it off QVRCore's list).
find_library(CALVORIA_PLIST_LIBRARY_PATH plist-2.0 HINTS ${LIBPLIST_LIBRARY_DIRS})
calvoria_library_sonames(_plist_soname ${CALVORIA_PLIST_LIBRARY_PATH})
set(CALVORIA_PLIST_LIBRARY "${_plist_soname}" CACHE INTERNAL "The property-list library's soname")
calvoria_sonames_definition(_plist_definition CALVORIA_PLIST_LIBRARY ${_plist_soname})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PersistantValues.cpp PROPERTIES
                            COMPILE_DEFINITIONS "${_plist_definition}")
target_include_directories(frameworkCore PRIVATE ${PHONENUMBER_INCLUDE_DIR})
# The records' JSON forms are part of the public headers. The phone-number
# library needs the full protobuf runtime, the one the whole program links.
target_link_libraries(frameworkCore
    PUBLIC nlohmann_json::nlohmann_json
    PRIVATE QVRSimpleUIBase ${PHONENUMBER_LIBRARY} protobuf::libprotobuf PkgConfig::LIBPLIST)

if(CALVORIA_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
    add_executable(framework_number_formatter_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/NumberFormatterBenchmark.cpp)
    target_include_directories(framework_number_formatter_benchmark PRIVATE ${PHONENUMBER_INCLUDE_DIR})
    target_link_libraries(framework_number_formatter_benchmark PRIVATE
        framework platform benchmark::benchmark ${PHONENUMBER_LIBRARY} protobuf::libprotobuf)
    add_executable(framework_contact_index_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/ContactIndexBenchmark.cpp)
    target_include_directories(framework_contact_index_benchmark PRIVATE ${PHONENUMBER_INCLUDE_DIR})
    target_link_libraries(framework_contact_index_benchmark PRIVATE
        framework platform benchmark::benchmark ${PHONENUMBER_LIBRARY} protobuf::libprotobuf)
endif()
