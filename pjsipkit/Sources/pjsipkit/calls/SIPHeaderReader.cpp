#include <pjsipkit/calls/SIPHeaderReader.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/UUID.h>

namespace sip {

std::map<std::string, std::string> SIPHeaderReader::headerFrom(const std::vector<std::string>& observed,
                                                              const Lookup& lookup) {
    std::map<std::string, std::string> headers;
    if (observed.empty() || !lookup) return headers;
    // The id that ties one reading's lines together is drawn for the first
    // found header only: each call state change reads the headers, and a
    // random id costs a read of the system's random source.
    std::optional<std::string> trace;
    const bool extended = SIPSettings::shared().extendedStringLog();
    SIPLogger::shared().info([] { return "Create List of Available Headers"; }, "headerFrom(msg:)");
    for (const std::string& name : observed) {
        if (name.empty()) continue;
        if (extended) SIPLogger::shared().info([&] { return "Requst value of Header name " + name; }, "headerFrom(msg:)");
        auto value = lookup(name);
        if (!value) continue;
        SIPLogger::shared().verbose(
            [&] {
                if (!trace) trace = UUID::random().toString();
                return *trace + ": Found Header with Name " + name;
            },
            "headerFrom(msg:)");
        if (extended) SIPLogger::shared().info([&] { return "Value of Header " + *value; }, "headerFrom(msg:)");
        headers[name] = std::move(*value);
    }
    return headers;
}

std::map<std::string, std::string> SIPHeaderReader::headerFrom(const Lookup& lookup) {
    return headerFrom(SIPSettings::shared().observedHeaders(), lookup);
}

}  // namespace sip
