#pragma once
// The settings suite of the application group as the persisted settings
// use it: reads of an entry in its several kinds, the write of a value's
// JSON bytes, and a cross-process lock per key for read-modify-write.
//
// shared() opens the suite named by the edition's application group, once
// per process. Tests and tools make their own over any folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DefaultsValue.h"
#include "platform/FileLock.h"
#include "platform/Result.h"

namespace platform {
class DefaultsSuite;
}

namespace framework {

class SharedDefaultsAccess {
public:
    // The process's access object, over the suite and container of the
    // edition's application group. Made once, never released.
    static const std::shared_ptr<SharedDefaultsAccess>& shared();

    // The suite and container of `appGroup` (no suite, no container when the
    // container cannot be made).
    static std::shared_ptr<SharedDefaultsAccess> forAppGroup(std::string_view appGroup);

    // Either may be absent: without a suite nothing is read or stored;
    // without a container there are no change signals and no key locks.
    SharedDefaultsAccess(std::shared_ptr<platform::DefaultsSuite> suite,
                         std::optional<std::filesystem::path> container);
    ~SharedDefaultsAccess();
    SharedDefaultsAccess(const SharedDefaultsAccess&) = delete;
    SharedDefaultsAccess& operator=(const SharedDefaultsAccess&) = delete;

    bool hasSuite() const { return suite_ != nullptr; }
    const std::shared_ptr<platform::DefaultsSuite>& defaults() const { return suite_; }
    const std::optional<std::filesystem::path>& container() const { return container_; }

    // The bytes of a data entry (entries of other kinds count as none).
    std::optional<std::string> data(std::string_view key) const;
    // A text entry, or a number's decimal text ("1"/"0" for a truth value).
    std::optional<std::string> string(std::string_view key) const;
    std::optional<platform::DefaultsValue> object(std::string_view key) const;
    // data() and string() of an entry already read by object().
    static std::optional<std::string> dataOf(const platform::DefaultsValue& entry);
    static std::optional<std::string> stringOf(const platform::DefaultsValue& entry);

    // Stores the bytes as a data entry, replacing an entry of any kind.
    platform::Result<void> writeData(std::string_view key, std::string_view bytes) const;

    // Exclusive lock of one key, shared by every process of the group, for
    // a read-modify-write of its value. Lock files live in "<container>/locks".
    platform::Result<platform::FileLock> lockKey(std::string_view key) const;

private:
    std::shared_ptr<platform::DefaultsSuite> suite_;
    std::optional<std::filesystem::path> container_;
};

// Reads a legacy text as a truth value: lower-cased "true"/"1" give true,
// "false"/"0" give false, anything else none. No white space is trimmed.
std::optional<bool> legacyBool(std::string_view text);

}  // namespace framework
