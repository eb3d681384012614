#pragma once
// Carrier of a SIP account handed over by code outside the framework; never
// stored in this form.

#include <string>

namespace framework {

class OPBJCSIPUserData {
public:
    OPBJCSIPUserData(std::string host, std::string password, std::string username)
        : host_(std::move(host)), password_(std::move(password)), username_(std::move(username)) {}

    const std::string& host() const { return host_; }
    const std::string& password() const { return password_; }
    const std::string& username() const { return username_; }

private:
    std::string host_;
    std::string password_;
    std::string username_;
};

}  // namespace framework
