#pragma once
// The application's model of one chat message: the message class of the
// chat engine and the repository. The repository makes every message from
// its identifier alone and fills it from the stored form (fillWith) or lets
// the repository operations fill it; `codingMirror` gives the stored form.
//
// Writing the delivery state publishes: the first state reaches only
// `observableState`; a later change is logged at error level ("update to X
// from Y"), signalled once on `didChangePublisher` and published; writing
// the same state again is silent. Both subjects deliver synchronously on the
// writing thread. The conversation reference is weak: it neither keeps the
// conversation alive nor dangles.
//
// Threads: the repository hands out one object per message, and the chat's
// queue changes the delivery state and its two dates of a message the
// screen reads on the main thread (a read or delivery saved): those three
// are atomic, and of two threads writing one state only one sees the
// change. A refill from the store writes only the fields that changed; the
// text, the names, the receive error and the attachment, which a refill may
// change while the screen draws them, are read as copies under the
// message's refill lock (the text also in place under it, through
// readContent). The other fields: one thread at a time.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "DazErerKit/Models.h"
#include "DazErerKit/ReceiveMsgErrorModel.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/UserConversationModel.h"
#include "framework/Avatar/AvatarDataSource.h"
#include "framework/DazErer/VelistoMessageModelCodingMirror.h"
#include "framework/UserDefaults/LocalData.h"
#include "platform/CurrentValueSubject.h"

namespace framework {

class UserConversationModel;

class VelistoMessageModel {
public:
    using ConversationClass = UserConversationModel;
    using MessageModelCodingMirror = VelistoMessageModelCodingMirror;
    using Date = dazererkit::ChatDate;
    using StateSubject = platform::CurrentValueSubject<std::optional<dazererkit::MessageStateModel>>;
    using ChangeSubject = platform::CurrentValueSubject<std::monostate>;

    // creationDateNonOpt is the time carried by the identifier.
    explicit VelistoMessageModel(const dazererkit::UUID& eventIdentifier);

    std::optional<std::string> conversationName() const { return readLocked(conversationName_); }
    void setConversationName(std::optional<std::string> v) { writeLocked(conversationName_, std::move(v)); }
    std::shared_ptr<UserConversationModel> conversation() const { return conversation_.lock(); }
    void setConversation(const std::shared_ptr<UserConversationModel>& v) { conversation_ = v; }
    const dazererkit::UUID& eventIdentifier() const { return eventIdentifier_; }
    void setEventIdentifier(const dazererkit::UUID& v) { eventIdentifier_ = v; }
    std::optional<std::string> content() const { return readLocked(content_); }
    void setContent(std::optional<std::string> v) { writeLocked(content_, std::move(v)); }
    // Hands the text to `read` under the refill lock, for a reader that
    // needs only part of it (the screen shows the start of a long text) and
    // would otherwise copy it whole on every draw. `read` must not call the
    // message back; what it returns is returned.
    template <typename Read> decltype(auto) readContent(Read&& read) const {
        std::lock_guard lock(refillMutex_);
        return std::forward<Read>(read)(std::as_const(content_));
    }
    bool isErrorMessage() const { return isErrorMessage_; }
    void setIsErrorMessage(bool v) { isErrorMessage_ = v; }
    std::optional<dazererkit::ReceiveMsgErrorModel> receiveError() const { return readLocked(receiveError_); }
    void setReceiveError(std::optional<dazererkit::ReceiveMsgErrorModel> v) { writeLocked(receiveError_, std::move(v)); }
    std::optional<Date> creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<Date> v) { creationDate_ = v; }
    // The sort key of message lists; not stored.
    Date creationDateNonOpt() const { return creationDateNonOpt_; }
    void setCreationDateNonOpt(Date v) { creationDateNonOpt_ = v; }
    std::optional<Date> deliveryTime() const { return dateOf(deliveryTime_.load()); }
    void setDeliveryTime(std::optional<Date> v) { deliveryTime_.store(ticksOf(v)); }
    std::optional<Date> readTime() const { return dateOf(readTime_.load()); }
    void setReadTime(std::optional<Date> v) { readTime_.store(ticksOf(v)); }
    bool secure() const { return secure_; }
    void setSecure(bool v) { secure_ = v; }
    std::optional<dazererkit::MessageStateModel> state() const { return stateOf(state_.load()); }
    // The state setter described above.
    void setState(std::optional<dazererkit::MessageStateModel> newState);
    const StateSubject& observableState() const { return observableState_; }
    std::optional<std::string> senderName() const { return readLocked(senderName_); }
    void setSenderName(std::optional<std::string> v) { writeLocked(senderName_, std::move(v)); }
    std::optional<std::string> receiverName() const { return readLocked(receiverName_); }
    void setReceiverName(std::optional<std::string> v) { writeLocked(receiverName_, std::move(v)); }
    bool outgoing() const { return outgoing_; }
    void setOutgoing(bool v) { outgoing_ = v; }
    std::optional<dazererkit::AttachmentDescriptorModel> attachmentDescriptor() const {
        return readLocked(attachmentDescriptor_);
    }
    void setAttachmentDescriptor(std::optional<dazererkit::AttachmentDescriptorModel> v) {
        writeLocked(attachmentDescriptor_, std::move(v));
    }
    std::optional<LocalData> localAttachentData() const { return readLocked(localAttachentData_); }
    void setLocalAttachentData(std::optional<LocalData> v) { writeLocked(localAttachentData_, std::move(v)); }
    // Kept in memory only.
    const ImageRef& cachedThumnail() const { return cachedThumnail_; }
    void setCachedThumnail(ImageRef v) { cachedThumnail_ = std::move(v); }
    const std::optional<ChangeSubject>& didChangePublisher() const { return didChangePublisher_; }
    void setDidChangePublisher(std::optional<ChangeSubject> v) { didChangePublisher_ = std::move(v); }

    // The stored form: dates as seconds since 1970, no state as unknown.
    VelistoMessageModelCodingMirror codingMirror() const;
    // Takes the stored form over; the state goes through the state setter, a
    // date missing in the record keeps the model's value.
    void fillWith(const VelistoMessageModelCodingMirror& mirror);

private:
    using Ticks = Date::duration::rep;
    static_assert(sizeof(Ticks) == 8, "a date is kept in one atomic word");
    // No date, and no state (the states' raw values are 0..5).
    static constexpr Ticks kNoDate = std::numeric_limits<Ticks>::min();
    static constexpr std::int8_t kNoState = -1;
    static Ticks ticksOf(std::optional<Date> date) { return date ? date->time_since_epoch().count() : kNoDate; }
    static std::optional<Date> dateOf(Ticks ticks) {
        if (ticks == kNoDate) return std::nullopt;
        return Date(Date::duration(ticks));
    }
    static std::int8_t rawOf(std::optional<dazererkit::MessageStateModel> state) {
        return state ? static_cast<std::int8_t>(*state) : kNoState;
    }
    static std::optional<dazererkit::MessageStateModel> stateOf(std::int8_t raw) {
        if (raw == kNoState) return std::nullopt;
        return static_cast<dazererkit::MessageStateModel>(raw);
    }

    template <typename T> T readLocked(const T& field) const {
        std::lock_guard lock(refillMutex_);
        return field;
    }
    template <typename T> void writeLocked(T& field, T value) {
        std::lock_guard lock(refillMutex_);
        field = std::move(value);
    }

    // Guards what a refill writes in place and the screen reads: the text,
    // the three names, the receive error and the attachment's descriptor
    // and local file.
    mutable std::mutex refillMutex_;
    std::optional<std::string> conversationName_;
    std::weak_ptr<UserConversationModel> conversation_;
    dazererkit::UUID eventIdentifier_;
    std::optional<std::string> content_;
    bool isErrorMessage_ = false;
    std::optional<dazererkit::ReceiveMsgErrorModel> receiveError_;
    std::optional<Date> creationDate_;
    Date creationDateNonOpt_;
    std::atomic<Ticks> deliveryTime_{kNoDate};
    std::atomic<Ticks> readTime_{kNoDate};
    bool secure_ = false;
    std::atomic<std::int8_t> state_{kNoState};
    StateSubject observableState_{std::nullopt};
    std::optional<std::string> senderName_;
    std::optional<std::string> receiverName_;
    bool outgoing_ = false;
    std::optional<dazererkit::AttachmentDescriptorModel> attachmentDescriptor_;
    std::optional<LocalData> localAttachentData_;
    ImageRef cachedThumnail_;
    std::optional<ChangeSubject> didChangePublisher_{ChangeSubject{std::monostate{}}};
};

// Seconds since 1970 (fractions kept) and back.
double secondsSince1970(dazererkit::ChatDate date);
dazererkit::ChatDate dateFromSecondsSince1970(double seconds);

}  // namespace framework
