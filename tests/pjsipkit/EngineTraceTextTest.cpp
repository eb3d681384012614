// The engine's trace lines as the layer logs them: start lines and headers
// of the messages they dump stay, bodies give way to their length.

#include "EngineTraceText.h"

#include <gtest/gtest.h>

namespace {

// The size of 300 fits none of the texts below, so the lengths expected in the rows can only come
// from counting the bytes in the line. Both prefixes are plain pointers, which is why literals
// added to them are first wrapped in std::string.
constexpr const char* kSent = "channel [0x1]: message sent to [TCP://127.0.0.1:5060], size: [300] bytes\n";
constexpr const char* kRead = "channel [0x1]: received [300] new bytes from [TCP://127.0.0.1:5060]:\n";

TEST(EngineTraceText, KeepsStartLinesAndHeadersAndReplacesBodiesByTheirLength) {
    // Announces 11 bytes of body but ends at the empty line. Logged alone it must stay unchanged,
    // since only bytes really present are replaced.
    const std::string message = "MESSAGE sip:alice@localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1\r\n"
                                "Content-Type: text/plain\r\nContent-Length: 11\r\n\r\n";
    const std::string answer = "SIP/2.0 200 OK\r\nCall-ID: a\r\nContent-Type: application/sdp\r\n\r\n";
    const std::string sdp = "v=0\r\ns=secret-session\r\nm=audio 4000 RTP/AVP 0\r\n";
    struct Row {
        const char* name;
        std::string line;
        std::string logged;
    };
    // The note has two forms. If a start line is found, the headers stay and the bytes behind the
    // empty line are counted: "Signal=5\n" gives 9, and the HTTP body gives 5 although its header
    // says 4. If none is found, everything behind the prefix is counted: "Hello there\r\n" gives
    // 13, and "SIP/2.0\r\n\r\nbody" gives 7 + 4 + 4 = 15. Headers cut off before their empty line
    // stay as they are, having no body yet.
    const Row rows[] = {
        {"a line of the engine's own", "Call [0x2] ringing", "Call [0x2] ringing"},
        {"a request with a text", kSent + message + "Hello there",
         kSent + message + "[11 bytes after the headers not logged]"},
        {"an answer with a session description", kRead + answer + sdp,
         kRead + answer + "[" + std::to_string(sdp.size()) + " bytes after the headers not logged]"},
        {"a request without a body", kSent + message, kSent + message},
        {"line ends of one byte", std::string(kRead) + "INFO sip:a SIP/2.0\nCall-ID: b\n\nSignal=5\n",
         std::string(kRead) + "INFO sip:a SIP/2.0\nCall-ID: b\n\n[9 bytes after the headers not logged]"},
        {"a stream read that continues a message", kRead + std::string("Hello there\r\n"),
         kRead + std::string("[13 bytes not logged]")},
        {"headers cut by the read", kRead + std::string("INVITE sip:b SIP/2.0\r\nVia: x"),
         kRead + std::string("INVITE sip:b SIP/2.0\r\nVia: x")},
        {"line ends before the message", kRead + std::string("\r\nSIP/2.0 180 Ringing\r\n\r\nbody"),
         kRead + std::string("\r\nSIP/2.0 180 Ringing\r\n\r\n[4 bytes after the headers not logged]")},
        {"a word ending in the version is no start line", kRead + std::string("SIP/2.0\r\n\r\nbody"),
         kRead + std::string("[15 bytes not logged]")},
        {"an HTTP answer", kRead + std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n{\"a\"}"),
         kRead + std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n[5 bytes after the headers not logged]")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sip::engineTraceWithoutBodies(row.line), row.logged);
    }
}

}  // namespace
