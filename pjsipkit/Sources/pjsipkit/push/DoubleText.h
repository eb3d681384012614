#pragma once
// A Double as log lines print it: the shortest text that reads back as the
// same value, with ".0" for whole numbers ("0.4", "2.0", "0.25").

#include <charconv>
#include <string>

namespace sip {

inline std::string doubleText(double value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "nan";
    std::string out(text, end);
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";
    return out;
}

}  // namespace sip
