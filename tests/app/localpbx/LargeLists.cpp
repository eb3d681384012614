/*
 * Generates large JSON lists in which each row depends only on its index, so equal sizes give
 * equal text. largeListAnswers() runs one row function per list through jsonList() and pairs the
 * result with its REST path. Some lists line up by index: voicemail i comes from the history's
 * partner i, and speed-dial key i holds the internal number of participant i. Values are pasted
 * into the JSON unescaped, so they must stay free of quotes and backslashes.
 */
#include "LargeLists.h"

#include <ctime>

namespace localpbx {

namespace {

// The entries of a JSON list, each made by `entry(i)`.
template <class Entry>
std::string jsonList(int count, Entry entry) {
    std::string body = "[";
    // An estimate of 320 bytes a row avoids repeated regrowth on long lists; it is no limit, as
    // the string still grows when rows are longer.
    body.reserve(static_cast<std::size_t>(count) * 320 + 2);
    for (int i = 0; i < count; ++i) {
        if (i) body += ',';
        body += entry(i);
    }
    return body + "]";
}

std::string n(int value) { return std::to_string(value); }

// `minutesBack` minutes before a fixed morning, as the PBX writes dates.
std::string pbxDate(long minutesBack) {
    // Counting back from a constant, not the clock, keeps the dates equal in each run: 47 minutes
    // back gives 2026-12-17T07:13:00.
    const std::time_t at = 1797494400 - static_cast<std::time_t>(minutesBack) * 60;  // 2026-12-17T08:00:00Z
    std::tm parts{};
    gmtime_r(&at, &parts);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    return date;
}

// Rows run newest first, 47 minutes apart, so 10000 of them span about 326 days. Status follows i
// % 3, and missed rows (remainder 0) get duration 0. The read flag follows i % 7 independently:
// row 3 is missed yet read, row 7 is received with duration 27 and unread.
std::string historyEntry(int i) {
    static const char* kStatus[] = {"Incoming_Missed", "Incoming_Received", "Outgoing"};
    return R"({"callerHistoryID":)" + n(i + 1) + R"(,"date":")" + pbxDate(i * 47L) + R"(","duration":)" +
           n(i % 3 == 0 ? 0 : 20 + i % 600) +
           R"(,"enumCall":false,"invisible":false,"jabberID":"","jabberName":"","name":"Partner )" + n(i) +
           R"(","number":")" + n(40000 + i) + R"(","privateCall":false,"read":)" + (i % 7 ? "true" : "false") +
           R"(,"status":")" + kStatus[i % 3] + R"(","transferFrom":"","transferTo":""})";
}

// The remainders make contacts share streets, cities and companies, while IDs and phone numbers
// differ per row. 10000 + i % 90000 keeps the postal code at five digits.
std::string phoneBookEntry(int i) {
    const std::string who = "Contact" + n(i);
    return R"({"address1":"Street )" + n(i % 400) + R"(","address2":"","city":"City )" + n(i % 90) +
           R"(","company":"Company )" + n(i % 700) + R"(","customerId":1,"displayAs":"","email":")" + who +
           R"(@example.test","firstName":"First )" + n(i) + R"(","id":)" + n(100000 + i) +
           R"(,"imContact":"","lastName":"Last )" + n(i) + R"(","notes":"","phoneNumbers":[)" +
           R"({"defaultNumber":true,"number":"+49 30 )" + n(6000000 + i) +
           R"(","type":"BUSINESS","unknownTypeString":""},)" + R"({"defaultNumber":false,"number":"+49 170 )" +
           n(6000000 + i) + R"(","type":"MOBILE","unknownTypeString":""}],"postalCode":")" + n(10000 + i % 90000) +
           R"(","sectionId":1})";
}

std::string participant(int i) {
    return R"({"email":"colleague)" + n(i) + R"(@example.test","firstName":"Colleague","id":)" + n(1000 + i) +
           R"(,"imAddress":"colleague)" + n(i) + R"(@localhost","lastName":")" + n(i) +
           R"(","numbers":[{"number":")" + n(5000 + i) + R"(","type":"INTERNAL"},{"number":"+49 30 )" +
           n(7000000 + i) + R"(","type":"EXTERNAL"}]})";
}

std::string speedDialKey(int i) {
    return R"({"internal":true,"buttonId":)" + n(i + 1) + R"(,"caption":"Key )" + n(i + 1) +
           R"(","diallingNow":false,"estimatedEmail":"","estimatedFullNumber":")" + n(5000 + i) +
           R"(","imAddress":"","origin":"TelephoneSip","phoneNumber":")" + n(5000 + i) + R"(","readOnly":false})";
}

// Every fourth message is new, starting with row 0.
std::string voicemail(int i) {
    return R"({"callerId":")" + n(40000 + i) + R"(","callerName":"Partner )" + n(i) + R"(","callerNumber":")" +
           n(40000 + i) + R"(","duration":)" + n(5 + i % 120) + R"(,"estimatedEmail":"","estimatedFullNumber":")" +
           n(40000 + i) + R"(","id":)" + n(5000 + i) + R"(,"messageNumber":)" + n(i + 1) + R"(,"newMessage":)" +
           (i % 4 ? "false" : "true") + R"(,"originTime":")" + pbxDate(i * 131L) + R"(","queueName":""})";
}

}  // namespace

std::vector<ListAnswer> largeListAnswers(const LargeSizes& sizes) {
    return {
        {"GET", "/api/v1/call-histories", jsonList(sizes.history, historyEntry)},
        {"GET", "/api/v1/phonebook-global", jsonList(sizes.phoneBook, phoneBookEntry)},
        {"GET", "/api/v1/participants", jsonList(sizes.participants, participant)},
        {"GET", "/api/v1/settings/provisioned/quick-diallings", jsonList(sizes.speedDial, speedDialKey)},
        {"GET", "/api/v1/voice-mail/voice-messages", jsonList(sizes.voicemails, voicemail)},
    };
}

}  // namespace localpbx
