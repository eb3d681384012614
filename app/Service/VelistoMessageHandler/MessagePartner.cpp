/*
 * Compares a reported address with the partner taken from the stored message, after cutting off
 * resources and ignoring case. A message without a partner matches nobody, so both checks then
 * answer false.
 */
#include "app/Service/VelistoMessageHandler/MessagePartner.h"

#include <algorithm>
#include <optional>
#include <string>

#include "DazErerKit/UserConversationModel.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace app {

namespace {

std::string_view bare(std::string_view address) { return address.substr(0, address.find('/')); }

// Without an "@" the whole text counts as the domain.
std::string_view domainOf(std::string_view address) {
    const auto at = address.find('@');
    return at == std::string_view::npos ? address : address.substr(at + 1);
}

bool sameText(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale; all other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> partnerOf(const framework::VelistoMessageModel& message) {
    auto partner = dazererkit::remoteUser(message);
    if (!partner || partner->empty()) return std::nullopt;
    return partner;
}

}  // namespace

bool namesMessagePartner(const framework::VelistoMessageModel& message, std::string_view address) {
    const auto partner = partnerOf(message);
    return partner && !address.empty() && sameText(bare(*partner), bare(address));
}

bool speaksForMessagePartner(const framework::VelistoMessageModel& message, std::string_view address) {
    if (namesMessagePartner(message, address)) return true;
    const auto partner = partnerOf(message);
    const std::string_view sender = bare(address);
    return partner && !sender.empty() && sender.find('@') == std::string_view::npos &&
           sameText(domainOf(bare(*partner)), sender);
}

}  // namespace app
