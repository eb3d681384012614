#pragma once
// The lists a busy user's PBX answers: a year of calls with distinct
// partners, a company phone book, a full speed-dial grid, many colleagues
// and voicemails. Each answer is built the same way for the same sizes, so
// a run of the local PBX and a test see the same rows.

#include <string>
#include <vector>

namespace localpbx {

struct LargeSizes {
    int history = 10000;
    int phoneBook = 10000;
    int participants = 1000;
    int speedDial = 1000;
    int voicemails = 200;
    // Of one chat partner, in each program's chat store (see LongConversation.h).
    int messages = 10000;
};

struct ListAnswer {
    std::string method;
    // Below the REST prefix, e.g. "/api/v1/call-histories".
    std::string path;
    std::string json;
};

// The GET answers of every list at those sizes. Partner i of the history
// has the number 40000 + i and the name "Partner i"; no two entries share
// a partner.
std::vector<ListAnswer> largeListAnswers(const LargeSizes& sizes);

}  // namespace localpbx
