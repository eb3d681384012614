/*
 * Holds the compile-time field tables for past calls, for changes to them, and for calls described
 * by line status and callers. The history records and the call info records do not share a table,
 * even where keys such as name and number recur. Each key belongs to its own record, so a change
 * to one table leaves the others as they were.
 */
#pragma once
// Field tables of the records in CallHistoryDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/CallHistoryDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<CallHistoryResponseDTO> {
    using Record = CallHistoryResponseDTO;
    static constexpr std::string_view name = "CallHistoryResponseDTO";
    // Keys are case-sensitive: callerHistoryID, jabberID and jabberName have to keep exactly this
    // capitalisation.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(callerHistoryID),
        VELISTO_FIELD(date),
        VELISTO_FIELD(duration),
        VELISTO_FIELD(enumCall),
        VELISTO_FIELD(invisible),
        VELISTO_FIELD(jabberID),
        VELISTO_FIELD(jabberName),
        VELISTO_FIELD(name),
        VELISTO_FIELD(number),
        VELISTO_FIELD(privateCall),
        VELISTO_FIELD(read),
        VELISTO_FIELD(status),
        VELISTO_FIELD(transferFrom),
        VELISTO_FIELD(transferTo),
    };
};

template <>
struct RecordTable<CallHistoryUpdateRequestDTO> {
    using Record = CallHistoryUpdateRequestDTO;
    static constexpr std::string_view name = "CallHistoryUpdateRequestDTO";
    // Only these two flags can be changed through this record. It has no callerHistoryID, so the
    // body does not say which history entry it is meant for; the caller has to convey that outside
    // the record.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(invisible),
        VELISTO_FIELD(read),
    };
};

template <>
struct RecordTable<CallerInfoDTO> {
    using Record = CallerInfoDTO;
    static constexpr std::string_view name = "CallerInfoDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(channel),
        VELISTO_FIELD(name),
        VELISTO_FIELD(number),
    };
};

template <>
struct RecordTable<CallInfoDTO> {
    using Record = CallInfoDTO;
    static constexpr std::string_view name = "CallInfoDTO";
    // callDirection and callTimeSeconds come before callerA because the keys are in character-code
    // order, where capitals precede small letters.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(callDirection),
        VELISTO_FIELD(callTimeSeconds),
        VELISTO_FIELD(callerA),
        VELISTO_FIELD(callerB),
        VELISTO_FIELD(forbidden),
        VELISTO_FIELD(lineStatus),
        VELISTO_FIELD(sipUserName),
    };
};

template <>
struct RecordTable<CallInfoResponseDTO> {
    using Record = CallInfoResponseDTO;
    static constexpr std::string_view name = "CallInfoResponseDTO";
    // The calls sit under the key callInfos, so the body is an object even when there are no calls
    // to list.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(callInfos),
    };
};

}  // namespace velisto::detail
