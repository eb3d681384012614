#pragma once
// Calls through a registrar with From and To of the test's choosing
// (sipp/uac_invite_shaped.xml): the scenario written for the outcome the
// test expects, a ring (180, then CANCEL after `ringMs`, 200 and 487, ACK;
// response time 1 runs from the INVITE to the 180) or a refusal with a
// final code (ACK).

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "testsupport/Result.h"
#include "testsupport/Sipp.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"

namespace testsupport {

namespace shapedcall {

// An ACK of the call, on the branch of the message `back` messages before.
inline std::string ack(int back) {
    return R"(  <send>
    <![CDATA[
      ACK sip:[service]@localhost SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch-)" +
           std::to_string(back) + R"(]
      From: [from_field];tag=[pid]SIPpTag00[call_number]
      To: [to_field][peer_tag_param]
      Call-ID: [call_id]
      CSeq: 1 ACK
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
)";
}

// The call rings and is cancelled: the CANCEL's 200 and the INVITE's 487
// belong to two transactions and may pass each other in the proxy.
inline std::string ringOutcome(int ringMs) {
    return R"(  <recv response="180" rtd="1" />
  <pause milliseconds=")" +
           std::to_string(ringMs) + R"(" />
  <send retrans="500">
    <![CDATA[
      CANCEL sip:[service]@localhost SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch-4]
      From: [from_field];tag=[pid]SIPpTag00[call_number]
      To: [to_field]
      Call-ID: [call_id]
      CSeq: 1 CANCEL
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200" optional="true" next="cancel_answered" />
  <recv response="487" />
)" + ack(7) + R"(  <recv response="200" next="finished" />
  <label id="cancel_answered" />
  <recv response="487" />
)" + ack(10) + R"(  <label id="finished" />
  <timewait milliseconds="500" />)";
}

// The call is refused with a final code before anything rings.
inline std::string refusedOutcome(int code) {
    return R"(  <recv response=")" + std::to_string(code) + R"(" rtd="1" />
)" + ack(3) + R"(  <timewait milliseconds="500" />)";
}

// The call rings and is never cancelled: the callee ends it with 486 (at
// its ring time); response time 1 runs from the INVITE to the 180.
inline std::string neverCancelledOutcome() {
    return R"(  <recv response="180" rtd="1" />
  <recv response="486" />
)" + ack(4) + R"(  <timewait milliseconds="500" />)";
}

}  // namespace shapedcall

// The scenario file, written into `folder` as `name`; `refusal` 0 for a
// ring, else the final code expected.
inline Result<std::filesystem::path> writeShapedCallScenario(const TempDir& folder, const std::string& name,
                                                             int refusal, int ringMs = 200,
                                                             const std::string& outcomeText = {}) {
    const std::string outcome = !outcomeText.empty() ? outcomeText
                                : refusal            ? shapedcall::refusedOutcome(refusal)
                                                     : shapedcall::ringOutcome(ringMs);
    std::string text = readTextFile(supportFile("sipp/uac_invite_shaped.xml"));
    const auto at = text.find("@OUTCOME@", text.find("<scenario"));
    if (at == std::string::npos) return Error{"uac_invite_shaped.xml has no @OUTCOME@"};
    text.replace(at, 9, outcome);
    const auto file = folder.file(name);
    if (auto written = writeTextFile(file, text); !written) return Error{written.error()};
    return file;
}

// `count` callers of `service` at `target` at once who take their 180 and
// never cancel, as when their CANCEL is lost: each from a number of its
// own ("2" and its call's number: a second call from one number follows
// the duplicate rule), waiting for the callee to end the call with 486.
inline Result<Sipp::Options> callersWhoNeverCancel(const TempDir& folder, const std::string& service,
                                                   const std::string& target, int count) {
    auto file = writeShapedCallScenario(folder, "never-cancelled.xml", 0, 0, shapedcall::neverCancelledOutcome());
    if (!file) return Error{file.error()};
    // In the scenario itself: SIPp reads no keyword inside a key's value.
    std::string text = readTextFile(*file);
    for (const auto& [field, value] : {std::pair<std::string, std::string>{"[from_field]", "<sip:2[call_number]@localhost>"},
                                       {"[to_field]", "<sip:[service]@localhost>"}}) {
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at)) text.replace(at, field.size(), value);
    }
    if (auto written = writeTextFile(*file, text); !written) return Error{written.error()};
    Sipp::Options uac;
    uac.scenario = file->string();
    uac.service = service;
    uac.target = target;
    uac.calls = count;
    uac.timeout = std::chrono::seconds(60);
    uac.extraArgs = {"-r", "50", "-l", std::to_string(count)};
    return uac;
}

}  // namespace testsupport
