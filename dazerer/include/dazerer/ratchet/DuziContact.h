#pragma once
// A conversation partner: user name (fixed) and display alias.
#include <string>

namespace duzi {

class DuziContact {
public:
    DuziContact(const std::string& name, const std::string& alias) : name_(name), alias_(alias) {}
    const std::string& getName() const { return name_; }
    const std::string& getAlias() const { return alias_; }
    void setAlias(const std::string& alias) { alias_ = alias; }

private:
    std::string name_;
    std::string alias_;
};

} // namespace duzi
