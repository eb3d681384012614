#pragma once
// The application's model of one chat conversation (the conversation class
// of the chat engine and the repository), its stored form and its draft.
//
// `shouldUseOmemo` is derived from the encryption setting, the partner's
// OMEMO availability and legacy-client detection: writing the setting or
// the detection state recomputes and publishes it always, writing
// `hasOmemo` only when the decision changes. Publishers give the current
// value on subscription and every later value, synchronously on the writing
// thread. The message list is changed on several threads (a message's save
// on the chat's queue, a page merged on the main thread): its writes and
// changes are serialised, each published before the next begins, so a
// change never puts back a list that another replaced meanwhile and the
// lists reach subscribers in the order they were made. The rest: one thread
// at a time.
//
// Stored form: "encryptionSetting" (raw value 0..4) and "hasOmemo" are
// always written, "userId" always, "persistedPepStateInfo" and "draft" only
// when present; the draft's "timestamp" is seconds since 2001-01-01 UTC.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DazErerKit/EncryptionSettingModel.h"
#include "DazErerKit/KitError.h"
#include "DazErerKit/PEPState.h"
#include "DazErerKit/RecordFreshness.h"
#include "DazErerKit/UserConversationModel.h"
#include "platform/CurrentValueSubject.h"

namespace framework {

class VelistoMessageModel;
class UserConversationModel;

// A list shared by reference and filled in place by its holders.
template <class Element>
class ListObjectWrapper {
public:
    std::vector<Element> list;
};

// The unsent text of a conversation.
struct TextMessageDraft {
    std::optional<std::string> messageDraft;
    dazererkit::ChatDate timestamp;
    bool operator==(const TextMessageDraft&) const = default;
};

struct UserConversationModelMirror {
    std::optional<dazererkit::EncryptionSettingModel> encryptionSetting;
    std::string userId;
    std::optional<bool> hasOmemo;
    std::optional<dazererkit::PEPStateInfo> persistedPepStateInfo;
    std::optional<TextMessageDraft> draft;

    bool operator==(const UserConversationModelMirror&) const = default;

    nlohmann::json encode() const;
    // Fails for a missing or non-text "userId", a present value of the wrong
    // type, a setting outside 0..4 or a draft without "timestamp".
    static dazererkit::KitResult<UserConversationModelMirror> decode(const nlohmann::json& json);
    std::string jsonText() const;
    static dazererkit::KitResult<UserConversationModelMirror> fromJsonText(const std::string& text);
};

// The observer the application's timeline registers; nothing here calls it.
class UserConversationModelDelegate {
public:
    virtual ~UserConversationModelDelegate() = default;
    virtual void conversationDidChange(UserConversationModel& conversation) = 0;
};

class UserConversationModel {
public:
    using MessageClass = VelistoMessageModel;
    using UserConversationModelCodingMirror = UserConversationModelMirror;
    using MessageList = std::vector<std::shared_ptr<VelistoMessageModel>>;

    enum class LegacyDetectionState : int64_t { legacyDeviceActive = 0, noLegacyDeviceActive = 1 };
    static std::optional<LegacyDetectionState> legacyDetectionStateFromRaw(int64_t raw);

    explicit UserConversationModel(std::string userId);
    // init(encryptionSetting:userId:)
    UserConversationModel(dazererkit::EncryptionSettingModel setting, std::string userId);

    std::shared_ptr<UserConversationModelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UserConversationModelDelegate>& d) { delegate_ = d; }
    const std::string& userId() const { return userId_; }
    void setUserId(std::string v) { userId_ = std::move(v); }
    std::optional<int32_t> lastLoadedMsgIndex() const { return lastLoadedMsgIndex_; }
    void setLastLoadedMsgIndex(std::optional<int32_t> v) { lastLoadedMsgIndex_ = v; }

    std::optional<MessageList> messages() const { return messages_.value(); }
    // Stores and publishes; the ordering operations are appendMessage,
    // setMessages and removeMessage (DazErerKit/UserConversationModel.h).
    void setMessagesValue(std::optional<MessageList> list) {
        std::lock_guard hold(messagesChange_);
        messages_.send(std::move(list));
    }
    // The list read, edited by `change` (a callable taking
    // std::optional<MessageList>&) and published, with no other write or
    // change of the list between. A subscriber may change the list again.
    template <class Change>
    void changeMessages(Change&& change) {
        std::lock_guard hold(messagesChange_);
        auto list = messages_.value();
        change(list);
        messages_.send(std::move(list));
    }
    const platform::CurrentValueSubject<std::optional<MessageList>>& messagesPublisher() const { return messages_; }

    bool hasOmemo() const {
        std::lock_guard hold(fieldsLock_);
        return hasOmemo_;
    }
    void setHasOmemo(bool v);
    dazererkit::EncryptionSettingModel encryptionSetting() const {
        std::lock_guard hold(fieldsLock_);
        return encryptionSetting_;
    }
    void setEncryptionSetting(dazererkit::EncryptionSettingModel v);
    std::optional<int64_t> pepStateInt() const { return pepStateInt_; }
    void setPepStateInt(std::optional<int64_t> v) { pepStateInt_ = v; }
    const std::optional<std::string>& pepStateMessage() const { return pepStateMessage_; }
    void setPepStateMessage(std::optional<std::string> v) { pepStateMessage_ = std::move(v); }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
    void setUserInfo(std::map<std::string, std::string> v) { userInfo_ = std::move(v); }
    // Copies: the chat engine stores the conversation from its own threads
    // while the screen writes the draft.
    std::optional<TextMessageDraft> draft() const {
        std::lock_guard hold(fieldsLock_);
        return draft_;
    }
    void setDraft(std::optional<TextMessageDraft> v) {
        std::lock_guard hold(fieldsLock_);
        draft_ = std::move(v);
        freshness_.changed();
    }
    std::optional<dazererkit::PEPStateInfo> pepStateInfo() const {
        std::lock_guard hold(fieldsLock_);
        return pepStateInfo_;
    }
    void setPepStateInfo(std::optional<dazererkit::PEPStateInfo> v) {
        std::lock_guard hold(fieldsLock_);
        pepStateInfo_ = std::move(v);
        freshness_.changed();
    }
    const std::shared_ptr<ListObjectWrapper<std::shared_ptr<void>>>& calculatedContactStore() const { return calculatedContactStore_; }
    void setCalculatedContactStore(std::shared_ptr<ListObjectWrapper<std::shared_ptr<void>>> v) { calculatedContactStore_ = std::move(v); }

    bool shouldUseOmemo() const { return shouldUseOmemo_.value(); }
    void setShouldUseOmemo(bool v) { shouldUseOmemo_.send(v); }
    const platform::CurrentValueSubject<bool>& shouldUseOmemoPublisher() const { return shouldUseOmemo_; }
    LegacyDetectionState legacyDetectionState() const { return legacyDetectionState_.value(); }
    void setLegacyDetectionState(LegacyDetectionState v);
    const platform::CurrentValueSubject<LegacyDetectionState>& legacyDetectionStatePublisher() const { return legacyDetectionState_; }

    // The OMEMO decision for these inputs (logs at error level when a
    // "not possible but use" setting meets available OMEMO).
    static bool calculateShouldUseOmemo(dazererkit::EncryptionSettingModel setting, bool hasOmemo, LegacyDetectionState legacy);
    // Flips the user's wish; never returns to useDefault.
    void toggleWantedEncryptionSetting();

    UserConversationModelMirror codingMirror() const;
    void fillWith(const UserConversationModelMirror& mirror);
    // The repository's bookkeeping of the record (DazErerKit/RecordFreshness.h):
    // the changes of the stored fields so far, how many a written record
    // holds, and a refill from the record, which applies it only when
    // nothing changed since its mark (answering whether it did).
    uint64_t recordChanges() const {
        std::lock_guard hold(fieldsLock_);
        return freshness_.changes();
    }
    void recordStored(uint64_t changes) const {
        std::lock_guard hold(fieldsLock_);
        freshness_.stored(changes);
    }
    std::optional<uint64_t> refillMark() const {
        std::lock_guard hold(fieldsLock_);
        return freshness_.refillMark();
    }
    bool refillWith(const UserConversationModelMirror& mirror, uint64_t mark);

    // Equality is identity.
    bool operator==(const UserConversationModel& other) const { return this == &other; }

private:
    // The record's fields put into the object under fieldsLock_ (held by the
    // caller); answers the OMEMO decision to publish.
    bool applyRecord(const UserConversationModelMirror& mirror, LegacyDetectionState legacy);

    std::weak_ptr<UserConversationModelDelegate> delegate_;
    std::string userId_;
    std::optional<int32_t> lastLoadedMsgIndex_;
    platform::CurrentValueSubject<std::optional<MessageList>> messages_{std::nullopt};
    // Held across each write or change of messages_ and its publication;
    // recursive, as a subscriber may change the list in turn.
    std::recursive_mutex messagesChange_;
    // Held for each read and write of hasOmemo_, encryptionSetting_, draft_
    // and pepStateInfo_ (what the record stores besides the id): the chat
    // engine sets the encryption finding and stores the record from a pool
    // thread, and fills it from the record on its queue, while the main
    // thread reads them and writes the draft. Never held while publishing.
    mutable std::mutex fieldsLock_;
    bool hasOmemo_ = false;
    dazererkit::EncryptionSettingModel encryptionSetting_ = dazererkit::EncryptionSettingModel::useDefault;
    std::optional<int64_t> pepStateInt_;
    std::optional<std::string> pepStateMessage_;
    std::map<std::string, std::string> userInfo_;
    std::optional<TextMessageDraft> draft_;
    std::optional<dazererkit::PEPStateInfo> pepStateInfo_;
    // Mutable: what the record holds is noted by a store of a const object.
    mutable dazererkit::RecordFreshness freshness_;
    std::shared_ptr<ListObjectWrapper<std::shared_ptr<void>>> calculatedContactStore_ =
        std::make_shared<ListObjectWrapper<std::shared_ptr<void>>>();
    platform::CurrentValueSubject<bool> shouldUseOmemo_{false};
    platform::CurrentValueSubject<LegacyDetectionState> legacyDetectionState_{LegacyDetectionState::noLegacyDeviceActive};
};

}  // namespace framework
