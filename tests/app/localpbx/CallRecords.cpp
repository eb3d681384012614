/*
 * Turns the CALL lines of a routing log into call records, and derives presence notes and JSON
 * histories from them. read() is the one writer: it adds a call on its invite line and fills in
 * the answer and end times from later lines. Calls sit in a map by Call-ID, beside a list that
 * keeps the order of their invites. callNote() looks at calls still open, while historyJson()
 * builds on finished(), so a call passes from one to the other once its end is read.
 */
#include "CallRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <ctime>
#include <sstream>

namespace localpbx {

namespace {

// The words after "CALL " in one line, none when the line has none.
std::vector<std::string> callWords(const std::string& line) {
    const auto at = line.find("CALL ");
    if (at == std::string::npos) return {};
    std::istringstream words(line.substr(at + 5));
    std::vector<std::string> out;
    // The longest valid line has eight words; keeping a ninth lets the size checks in read()
    // reject longer ones instead of cutting them to fit.
    for (std::string word; words >> word && out.size() < 9;) out.push_back(word);
    return out;
}

std::optional<std::int64_t> seconds(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        // stoll stops at the first non-digit, so comparing the used length rejects text such as
        // "12x". Text with no number, or one out of range, throws and also gives none.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string isoDate(std::int64_t when) {
    const std::time_t time = static_cast<std::time_t>(when);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    return date;
}

}  // namespace

bool CallRecords::read(const std::string& log) {
    bool changed = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto words = callWords(line);
        // invite ID from F to T at S | answered ID at S | ended ID at S | failed ID CODE at S
        if (words.size() < 4 || words[words.size() - 2] != "at") continue;
        const auto when = seconds(words.back());
        if (!when) continue;
        const std::string& id = words[1];
        if (words[0] == "invite" && words.size() == 8 && words[2] == "from" && words[4] == "to") {
            // A repeated invite must not replace the record, or reading the log again would wipe
            // its answer and end times.
            if (calls_.count(id)) continue;
            calls_[id] = RecordedCall{id, words[3], words[5], *when, std::nullopt, std::nullopt};
            order_.push_back(id);
            changed = true;
            continue;
        }
        auto found = calls_.find(id);
        // Lines for a call whose invite was not read are dropped, and the first end or failure is
        // final.
        if (found == calls_.end() || found->second.over) continue;
        if (words[0] == "answered" && words.size() == 4 && !found->second.answered) {
            found->second.answered = *when;
            changed = true;
        } else if ((words[0] == "ended" && words.size() == 4) || (words[0] == "failed" && words.size() == 5)) {
            found->second.over = *when;
            changed = true;
        }
    }
    return changed;
}

std::string CallRecords::callNote(const std::string& number) const {
    bool ringing = false;
    for (const auto& [id, call] : calls_) {
        if (call.over) continue;
        if (call.from == number || (call.to == number && call.answered)) return "On the phone";
        // Keep looking after a ringing call: a later one may put the number on the phone, which
        // wins.
        ringing = ringing || call.to == number;
    }
    return ringing ? "Ringing" : "";
}

std::vector<RecordedCall> CallRecords::finished() const {
    std::vector<RecordedCall> out;
    // The map sorts by Call-ID, so the order has to come from order_.
    for (const auto& id : order_)
        if (calls_.at(id).over) out.push_back(calls_.at(id));
    return out;
}

std::string CallRecords::historyJson(const std::string& number, const std::vector<LocalUser>& users,
                                     const std::string& seeded) const {
    QJsonArray history;
    const auto calls = finished();
    // The ID counts down over all finished calls, also those skipped below, so both parties see a
    // call under the same ID: of three, the newest is 1003 and the oldest 1001.
    int id = 1000 + static_cast<int>(calls.size());
    for (auto call = calls.rbegin(); call != calls.rend(); ++call, --id) {
        const bool outgoing = call->from == number;
        if (!outgoing && call->to != number) continue;
        const std::string other = outgoing ? call->to : call->from;
        const auto user = std::find_if(users.begin(), users.end(), [&](const LocalUser& u) { return u.number == other; });
        const QString name = QString::fromStdString(user != users.end() ? user->displayName : other);
        const QString jabber = user != users.end() ? QString::fromStdString(user->login + "@localhost") : QString();
        const bool missed = !outgoing && !call->answered;
        QJsonObject entry;
        entry["callerHistoryID"] = id;
        entry["date"] = QString::fromStdString(isoDate(call->started));
        // finished() guarantees an end time. Time counts from the answer, not the invite: started
        // 100, answered 110, over 170 gives 60.
        entry["duration"] = call->answered ? static_cast<qint64>(*call->over - *call->answered) : 0;
        entry["enumCall"] = false;
        entry["invisible"] = false;
        entry["jabberID"] = jabber;
        entry["jabberName"] = jabber.isEmpty() ? QString() : name;
        entry["name"] = name;
        entry["number"] = QString::fromStdString(other);
        entry["privateCall"] = false;
        entry["read"] = !missed;
        entry["status"] = outgoing ? "Outgoing" : missed ? "Incoming_Missed" : "Incoming_Received";
        entry["transferFrom"] = "";
        entry["transferTo"] = "";
        history.append(entry);
    }
    for (const auto& entry : QJsonDocument::fromJson(QByteArray::fromStdString(seeded)).array()) history.append(entry);
    return QJsonDocument(history).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace localpbx
