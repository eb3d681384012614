#pragma once
// Calls through a registrar with From and To of the test's choosing
// (sipp/uac_invite_shaped.xml): the scenario written for the outcome the
// test expects, a ring (180, then CANCEL after `ringMs`, 200 and 487, ACK;
// response time 1 runs from the INVITE to the 180) or a refusal with a
// final code (ACK).

#include <filesystem>
#include <string>

#include "testsupport/Result.h"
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

}  // namespace shapedcall

// The scenario file, written into `folder` as `name`; `refusal` 0 for a
// ring, else the final code expected.
inline Result<std::filesystem::path> writeShapedCallScenario(const TempDir& folder, const std::string& name,
                                                             int refusal, int ringMs = 200) {
    const std::string outcome = refusal ? shapedcall::refusedOutcome(refusal) : shapedcall::ringOutcome(ringMs);
    std::string text = readTextFile(supportFile("sipp/uac_invite_shaped.xml"));
    const auto at = text.find("@OUTCOME@", text.find("<scenario"));
    if (at == std::string::npos) return Error{"uac_invite_shaped.xml has no @OUTCOME@"};
    text.replace(at, 9, outcome);
    const auto file = folder.file(name);
    if (auto written = writeTextFile(file, text); !written) return Error{written.error()};
    return file;
}

}  // namespace testsupport
