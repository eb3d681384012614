/*
 * Reads and writes raw setting values in the suite of an application group, and hands out one lock
 * file per key. The shared object is opened once through forAppGroup and exists even when the
 * suite cannot be opened: reads then give nullopt and writes return an error. writeData takes no
 * lock itself, so a caller that must keep others out between reading and writing takes lockKey
 * first.
 */
#include "framework/UserDefaults/SharedDefaultsAccess.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "FrameworkLog.h"
#include "VIDodidOvar/Sha256.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/DefaultsSuite.h"
#include "platform/Paths.h"

namespace framework {

const std::shared_ptr<SharedDefaultsAccess>& SharedDefaultsAccess::shared() {
    static const auto* access = new std::shared_ptr<SharedDefaultsAccess>(
        forAppGroup(Davirazizu::config().appgroup()));
    return *access;
}

std::shared_ptr<SharedDefaultsAccess> SharedDefaultsAccess::forAppGroup(std::string_view appGroup) {
    auto container = platform::appGroupContainer(appGroup);
    std::shared_ptr<platform::DefaultsSuite> suite;
    // The suite is tried only when the group has a container. If the container exists but the
    // suite does not open, lockKey can still work while reads and writes fail.
    if (container) suite = platform::DefaultsSuite::suite(appGroup);
    if (!suite) {
        detail::frameworkLog().error("settings suite \"" + std::string(appGroup) +
                                                   "\" cannot be opened: settings are not stored");
    }
    return std::make_shared<SharedDefaultsAccess>(std::move(suite), std::move(container));
}

SharedDefaultsAccess::SharedDefaultsAccess(std::shared_ptr<platform::DefaultsSuite> suite,
                                           std::optional<std::filesystem::path> container)
    : suite_(std::move(suite)), container_(std::move(container)) {}

SharedDefaultsAccess::~SharedDefaultsAccess() = default;

std::optional<std::string> SharedDefaultsAccess::data(std::string_view key) const {
    if (!suite_) return std::nullopt;
    auto bytes = suite_->data(key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> SharedDefaultsAccess::string(std::string_view key) const {
    if (!suite_) return std::nullopt;
    return suite_->string(key);
}

std::optional<platform::DefaultsValue> SharedDefaultsAccess::object(std::string_view key) const {
    if (!suite_) return std::nullopt;
    return suite_->object(key);
}

std::optional<std::string> SharedDefaultsAccess::dataOf(const platform::DefaultsValue& entry) {
    auto bytes = entry.get<platform::DefaultsValue::Data>();
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> SharedDefaultsAccess::stringOf(const platform::DefaultsValue& entry) {
    return platform::DefaultsSuite::stringOf(entry);
}

platform::Result<void> SharedDefaultsAccess::writeData(std::string_view key, std::string_view bytes) const {
    if (!suite_) return platform::Error{0, "no settings suite"};
    return suite_->set(key, platform::DefaultsValue::Data(bytes.begin(), bytes.end()));
}

platform::Result<platform::FileLock> SharedDefaultsAccess::lockKey(std::string_view key) const {
    if (!container_) return platform::Error{0, "no application-group container"};
    const auto folder = *container_ / "locks";
    // With an error_code, a failure to create the folder comes back as a Result that names the
    // folder.
    std::error_code ec;
    platform::createPrivateFolders(folder, ec);
    if (ec) return platform::Error{ec.value(), "cannot create " + folder.string() + ": " + ec.message()};
    // Hashing keeps characters of the key, such as a slash, out of the file name. The same key
    // gives the same file, so processes sharing the container meet at one lock.
    return platform::FileLock::acquire(folder / (vidodidovar::sha256String(key) + ".lock"));
}

// Accepts true, false, 1 and 0 in any letter case: "TRUE" gives true, while "yes" or " 1" gives
// nullopt, so unknown text is not mistaken for false.
std::optional<bool> legacyBool(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true") return true;
    if (lower == "false") return false;
    if (lower == "0") return false;
    if (lower == "1") return true;
    return std::nullopt;
}

}  // namespace framework
