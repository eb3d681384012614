#pragma once
// Rows of SIPp's -trace_rtt files in a SIPp working folder: each row holds
// the date (ms since the epoch, at the end of the measure) and the response
// time in ms ("Date_ms;response_time_ms;rtd_no"), and which response time
// of the scenario it is (1 when the file has no such field).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sipcoretest {

struct SippRtt {
    double dateMs = 0;
    double responseMs = 0;
    int rtd = 1;
};

inline std::vector<SippRtt> readSippRtt(const std::filesystem::path& dir) {
    std::vector<SippRtt> rows;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 8 || name.compare(name.size() - 8, 8, "_rtt.csv") != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::stringstream row(line);
            std::string date, value, number;
            if (!std::getline(row, date, ';') || !std::getline(row, value, ';')) continue;
            char* end = nullptr;
            const double ms = std::strtod(value.c_str(), &end);
            if (end == value.c_str()) continue;
            const int rtd = std::getline(row, number, ';') ? std::atoi(number.c_str()) : 1;
            rows.push_back(SippRtt{std::strtod(date.c_str(), nullptr), ms, rtd > 0 ? rtd : 1});
        }
    }
    return rows;
}

}  // namespace sipcoretest
