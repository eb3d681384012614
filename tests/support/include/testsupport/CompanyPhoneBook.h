#pragma once
// One entry of a company phone book's answer as the PBX sends it: an
// address, a company, two numbers, every field present. The long-list
// tests and benchmarks build their answers of these, so their figures
// are of one shape.

#include <string>

namespace testsupport {

inline std::string companyPhoneBookEntry(int i) {
    const std::string n = std::to_string(i);
    return R"({"address1":"Street )" + std::to_string(i % 400) + R"(","address2":"","city":"City )" +
           std::to_string(i % 90) + R"(","company":"Company )" + std::to_string(i % 700) +
           R"(","customerId":1,"displayAs":"","email":"Contact)" + n + R"(@example.test","firstName":"First )" + n +
           R"(","id":)" + std::to_string(100000 + i) + R"(,"imContact":"","lastName":"Last )" + n +
           R"(","notes":"","phoneNumbers":[{"defaultNumber":true,"number":"+49 30 )" + std::to_string(6000000 + i) +
           R"(","type":"BUSINESS","unknownTypeString":""},{"defaultNumber":false,"number":"+49 170 )" +
           std::to_string(6000000 + i) + R"(","type":"MOBILE","unknownTypeString":""}],"postalCode":")" +
           std::to_string(10000 + i % 90000) + R"(","sectionId":1})";
}

}  // namespace testsupport
