#pragma once
// A store's reading statements described once, beside their text, as the
// stores' table of statements: RowQuery<Columns...> reads at most one row
// whose columns have these types, ListQuery reads every row's first column
// as bytes; each says which of its failures are recorded. A wrapper names
// the statement and its outputs, and readRow / readList run it: the columns
// go to the outputs by the types the statement declares, so a wrapper whose
// outputs do not match its statement does not compile. The wrapper keeps its
// own trace (StoreTrace) and last code. Internal to the stores.

#include "SqlStatement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace duzi {

template <typename... Columns>
struct RowQuery {
    const char* sql;
    RecordFailures record = RecordFailures::All;
};

struct ListQuery {
    const char* sql;
    RecordFailures record = RecordFailures::PrepareOnly;
};

namespace storequery {

template <typename T>
T column(const SqlStatement& row, int index)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return row.columnBytes(index);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return row.columnInt(index);
    } else {
        static_assert(std::is_same_v<T, int64_t>, "a column is bytes, int32_t or int64_t");
        return row.columnInt64(index);
    }
}

template <typename... Columns, std::size_t... Index>
void readColumns(const SqlStatement& row, const std::tuple<Columns&...>& outputs, std::index_sequence<Index...>)
{
    ((std::get<Index>(outputs) = column<Columns>(row, static_cast<int>(Index))), ...);
}

} // namespace storequery

// Runs query once with args; a row's columns go to outputs (std::tie of the
// caller's variables) in column order. Returns the step's code (SQLITE_ROW
// when a row was read), or the first failing code before it.
template <typename... Columns, typename OnFailure, typename... Args>
int32_t readRow(StatementCache* cache, sqlite3* db, const OnFailure& onFailure, const RowQuery<Columns...>& query,
                const std::tuple<Columns&...>& outputs, const Args&... args)
{
    return runOnce(
        cache, db, query.record,
        [&outputs](const SqlStatement& row) {
            storequery::readColumns(row, outputs, std::index_sequence_for<Columns...>{});
        },
        onFailure, query.sql, args...);
}

// Runs query once with args, reading nothing: SQLITE_ROW when it finds a row.
template <typename... Columns, typename OnFailure, typename... Args>
int32_t findRow(StatementCache* cache, sqlite3* db, const OnFailure& onFailure, const RowQuery<Columns...>& query,
                const Args&... args)
{
    return runOnce(cache, db, query.record, ignoreRow, onFailure, query.sql, args...);
}

// Appends every row's first column to list, a list of owned strings.
// Returns the last code: SQLITE_DONE after the last row.
template <typename List, typename OnFailure, typename... Args>
int32_t readList(StatementCache* cache, sqlite3* db, const OnFailure& onFailure, const ListQuery& query, List& list,
                 const Args&... args)
{
    return forEachRow(
        cache, db, query.record,
        [&list](const SqlStatement& row) { list.push_back(std::make_unique<std::string>(row.columnBytes(0))); },
        onFailure, query.sql, args...);
}

} // namespace duzi
