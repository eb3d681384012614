#pragma once
// The calls the local PBX's kamailio carried, read from the lines its
// routing script logs ("CALL invite <Call-ID> from <user> to <user> at <s>",
// "CALL answered|ended <Call-ID> at <s>", "CALL failed <Call-ID> <code> at
// <s>"), and each user's call history made from them in the PBX's
// call-history form: the caller's calls as outgoing, the callee's as
// received or, never answered, as missed and unread. Lines read again
// change nothing, so the same log can be read whole each time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LocalPbx.h"

namespace localpbx {

struct RecordedCall {
    std::string callId;
    std::string from;  // the caller's SIP user
    std::string to;    // the number called
    std::int64_t started = 0;
    std::optional<std::int64_t> answered;
    std::optional<std::int64_t> over;  // ended or failed
};

class CallRecords {
public:
    // Reads the log text; true when a call was added or changed.
    bool read(const std::string& log);
    // The finished calls, in the order they started.
    std::vector<RecordedCall> finished() const;
    // What `number` does in the calls not yet over, as the PBX's presence
    // note says it: "Ringing" while a call to it rings, "On the phone" while
    // it calls or talks; empty when it is in no call.
    std::string callNote(const std::string& number) const;
    // `number`'s history: its finished calls, newest first, then the
    // entries of `seeded` (a JSON list). Other parties are named from `users`.
    std::string historyJson(const std::string& number, const std::vector<LocalUser>& users,
                            const std::string& seeded) const;

private:
    std::map<std::string, RecordedCall> calls_;
    std::vector<std::string> order_;
};

}  // namespace localpbx
