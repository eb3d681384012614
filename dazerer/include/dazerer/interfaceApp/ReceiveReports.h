#pragma once
// What the receive path hands the application besides the messages: the
// duplicate hash of a received message and the receive error report, a
// compact JSON {"address","dev_id","msg_id","msg_type","sqlErrorCode",
// "status_code","status_msg"} passed to the state-report callback with id 0.
#include <cstdint>
#include <memory>
#include <string>

namespace duzi {

// SHA-256 over the four texts joined without separator; 32 raw bytes.
std::string computeDupHash(const std::string& part1, const std::string& part2, const std::string& part3,
                           const std::string& part4);

// sqlCode is reported only with DATABASE_ERROR, else 0.
std::unique_ptr<std::string> receiveErrorJson(const std::string& sender, const std::string& deviceId,
                                              const std::string& messageId, const std::string& failure,
                                              int32_t code, int32_t sqlCode, int32_t kind);

// The report of a refused delivery, from the delivered descriptor (bounded
// parse; missing or non-text members count as empty).
std::unique_ptr<std::string> receiveErrorDescriptor(const std::string& descriptor, int32_t code);

// A received message as the log may show it: sender, ids and length, never
// its text or keys.
std::string receiveLogSummary(const std::string& sender, const std::string& messageId, const std::string& deviceId,
                              size_t rawLength);

} // namespace duzi
