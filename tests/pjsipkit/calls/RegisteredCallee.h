#pragma once
// A SIPp UAS running `scenario` in the background, registered at the
// registrar (kamailio's UDP port) as `number`, so calls to that number
// reach it.

#include <testsupport/Sipp.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace callstest {

inline testsupport::Result<std::unique_ptr<testsupport::Sipp>> startRegisteredCallee(const std::string& scenario,
                                                                                      std::uint16_t registrarUdpPort,
                                                                                      const std::string& number,
                                                                                      std::map<std::string, std::string> keys = {}) {
    using testsupport::Sipp;
    Sipp::Options uas;
    uas.scenario = scenario;
    uas.keys = std::move(keys);
    uas.timeout = std::chrono::seconds(30);
    auto callee = Sipp::start(uas);
    if (!callee) return callee;
    Sipp::Options reg;
    reg.scenario = "uac_register.xml";
    reg.service = number;
    reg.target = "127.0.0.1:" + std::to_string(registrarUdpPort);
    reg.keys["contact_port"] = std::to_string((*callee)->port());
    auto registered = Sipp::run(reg);
    if (!registered) return testsupport::Error{registered.error()};
    if (registered->exitCode != 0) return testsupport::Error{registered->log};
    return callee;
}

}  // namespace callstest
