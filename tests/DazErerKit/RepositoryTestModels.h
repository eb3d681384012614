/*
 * Gives the repository tests a message and a conversation type, each with a mirror struct that
 * carries its stored state to and from JSON. Saving goes from the object through codingMirror to
 * jsonText; loading goes through fromJsonText into fillWith or, for a conversation already in use,
 * refillWith. A conversation owns its messages by shared pointers and a message points back
 * weakly. The conversation's status and its RecordFreshness change under one mutex, so a refill
 * can tell whether the object changed since its mark was taken. Static hooks let a test act at
 * chosen points of a load or a save.
 */
#pragma once
// A minimal message and conversation pair for the repository tests, with
// JSON stored forms; a conversation counts how often its list was set, and
// its status is kept from a refill as the application's partner status is.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DazErerKit/ChatDate.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/KitError.h"
#include "DazErerKit/RecordFreshness.h"
#include "DazErerKit/UUID.h"

namespace repotest {

// Declared ahead because TestMessage names it in an alias and a weak pointer, while
// TestConversation in turn needs the message type.
class TestConversation;

// An unset optional is left out of the JSON rather than written as empty, so none and "" remain
// different after a round trip.
struct TestMessageMirror {
    dazererkit::UUID eventIdentifier;
    std::optional<std::string> conversationName;
    std::optional<std::string> text;
    std::optional<double> created;  // seconds since 1970
    std::optional<std::string> sender;
    std::optional<std::string> receiver;
    bool outgoing = false;

    // Like the application's form: a record without a conversation name
    // cannot be written.
    dazererkit::KitResult<std::string> jsonText() const
    {
        // Has to come first: the next line dereferences the name.
        if (!conversationName) return dazererkit::dazErerCodingError();
        nlohmann::json j = {{"id", eventIdentifier.uuidString()}, {"conv", *conversationName}, {"out", outgoing}};
        if (text) j["text"] = *text;
        if (created) j["created"] = *created;
        if (sender) j["sender"] = *sender;
        if (receiver) j["receiver"] = *receiver;
        return j.dump();
    }
    static dazererkit::KitResult<TestMessageMirror> fromJsonText(const std::string& text)
    {
        // With exceptions switched off, malformed text gives a discarded value. That is not an
        // object, so it ends in error 1 below instead of throwing.
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) {
            return dazererkit::KitError{"test", 1, "not a message"};
        }
        TestMessageMirror m;
        // A string that is no UUID gets code 2, so a test can tell it from a record without a
        // string id, which gets code 1.
        const auto id = dazererkit::UUID::parse(j["id"].get<std::string>());
        if (!id) return dazererkit::KitError{"test", 2, "no uuid"};
        m.eventIdentifier = *id;
        if (j.contains("conv")) m.conversationName = j["conv"].get<std::string>();
        if (j.contains("text")) m.text = j["text"].get<std::string>();
        if (j.contains("created")) m.created = j["created"].get<double>();
        if (j.contains("sender")) m.sender = j["sender"].get<std::string>();
        if (j.contains("receiver")) m.receiver = j["receiver"].get<std::string>();
        // A record without "out" counts as not outgoing.
        m.outgoing = j.value("out", false);
        return m;
    }
};

// An identifier with the given version whose 60-bit time stamp is `ticks`
// (100 ns since 1582-10-15); `seq` goes into the node bytes.
inline dazererkit::UUID uuidWithTicks(uint64_t ticks, uint8_t version = 1, uint16_t seq = 0)
{
    dazererkit::UUID::Bytes b{};
    // The low 32 bits come first, then the middle 16, then the version with the top 12. Ticks
    // 0x0123456789ABCDEF with version 1 give the bytes 89 AB CD EF, 45 67, 11 23.
    b[0] = uint8_t(ticks >> 24), b[1] = uint8_t(ticks >> 16), b[2] = uint8_t(ticks >> 8), b[3] = uint8_t(ticks);
    b[4] = uint8_t(ticks >> 40), b[5] = uint8_t(ticks >> 32);
    b[6] = uint8_t((version << 4) | ((ticks >> 56) & 0x0f)), b[7] = uint8_t(ticks >> 48);
    // The 0x80 sets the variant bits of a standard UUID. Since seq lands in the last two bytes,
    // identifiers of the same tick still differ: seq 0x0102 gives 01 02 there.
    b[8] = 0x80, b[14] = uint8_t(seq >> 8), b[15] = uint8_t(seq);
    return dazererkit::UUID(b);
}
// The tick count at second 0 of 1970, which moves Unix seconds onto the UUID time scale.
inline constexpr uint64_t kUuidEpochTicks = 122192928000000000ULL;
// A time-based identifier of the given second since 1970.
inline dazererkit::UUID timeBasedId(int64_t seconds, uint16_t seq)
{
    // One second is 10,000,000 ticks of 100 ns, so second 2 lies 20,000,000 ticks past the
    // constant.
    return uuidWithTicks(kUuidEpochTicks + uint64_t(seconds) * 10'000'000ULL, 1, seq);
}

inline double secondsOf(dazererkit::ChatDate d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }
inline dazererkit::ChatDate dateOf(double s)
{
    // Goes through a duration counted in double so that fractions of a second survive up to the
    // final cast.
    return dazererkit::ChatDate(std::chrono::duration_cast<dazererkit::ChatDate::duration>(std::chrono::duration<double>(s)));
}

// A message is known by its identifier. Its record holds the conversation's name but not the link
// to the conversation object, which has to be set separately after a load.
class TestMessage {
public:
    using ConversationClass = TestConversation;
    using MessageModelCodingMirror = TestMessageMirror;

    explicit TestMessage(const dazererkit::UUID& id) : id_(id) {}

    TestMessageMirror codingMirror() const
    {
        TestMessageMirror m;
        m.eventIdentifier = id_;
        m.conversationName = conversationName_;
        m.text = text;
        if (created_) m.created = secondsOf(*created_);
        m.sender = sender_;
        m.receiver = receiver_;
        m.outgoing = outgoing_;
        return m;
    }
    // Leaves id_ and conversation_ as they are: the mirror's eventIdentifier is not taken over, so
    // the message must have been made with the right one.
    void fillWith(const TestMessageMirror& m)
    {
        conversationName_ = m.conversationName;
        text = m.text;
        created_ = m.created ? std::optional<dazererkit::ChatDate>(dateOf(*m.created)) : std::nullopt;
        sender_ = m.sender;
        receiver_ = m.receiver;
        outgoing_ = m.outgoing;
    }
    const std::optional<std::string>& conversationName() const { return conversationName_; }
    void setConversationName(std::optional<std::string> v) { conversationName_ = std::move(v); }
    // Null when no conversation was set or when it no longer exists.
    std::shared_ptr<TestConversation> conversation() const { return conversation_.lock(); }
    void setConversation(const std::shared_ptr<TestConversation>& c) { conversation_ = c; }
    const dazererkit::UUID& eventIdentifier() const { return id_; }
    void setEventIdentifier(const dazererkit::UUID& id) { id_ = id; }
    std::optional<dazererkit::ChatDate> creationDate() const { return created_; }
    void setCreationDate(std::optional<dazererkit::ChatDate> d) { created_ = d; }
    const std::optional<std::string>& senderName() const { return sender_; }
    void setSenderName(std::optional<std::string> v) { sender_ = std::move(v); }
    const std::optional<std::string>& receiverName() const { return receiver_; }
    void setReceiverName(std::optional<std::string> v) { receiver_ = std::move(v); }
    bool outgoing() const { return outgoing_; }
    void setOutgoing(bool v) { outgoing_ = v; }

    std::optional<std::string> text;

private:
    dazererkit::UUID id_;
    std::optional<std::string> conversationName_;
    // Weak because the conversation's list holds the messages by shared pointers; a strong link
    // back would keep both alive for good.
    std::weak_ptr<TestConversation> conversation_;
    std::optional<dazererkit::ChatDate> created_;
    std::optional<std::string> sender_;
    std::optional<std::string> receiver_;
    bool outgoing_ = false;
};

// The message list is not part of this record, so filling a conversation from it leaves the list
// alone.
struct TestConversationMirror {
    std::string userId;
    std::optional<std::string> note;
    std::optional<std::string> status;
    std::string jsonText() const
    {
        nlohmann::json j = {{"userId", userId}};
        if (note) j["note"] = *note;
        if (status) j["status"] = *status;
        return j.dump();
    }
    // Run as a read record is decoded, between the read and the fill. Set
    // while no repository works.
    static inline std::function<void()> onRecordRead;
    static dazererkit::KitResult<TestConversationMirror> fromJsonText(const std::string& text)
    {
        // Runs before the text is parsed, so it fires for unusable records too.
        if (onRecordRead) onRecordRead();
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_object() || !j.contains("userId")) return dazererkit::KitError{"test", 3, "not a conversation"};
        TestConversationMirror m;
        m.userId = j["userId"].get<std::string>();
        if (j.contains("note")) m.note = j["note"].get<std::string>();
        if (j.contains("status")) m.status = j["status"].get<std::string>();
        return m;
    }
};

class TestConversation {
public:
    using MessageClass = TestMessage;
    using UserConversationModelCodingMirror = TestConversationMirror;
    using MessageList = std::vector<std::shared_ptr<TestMessage>>;

    explicit TestConversation(std::string userId) : userId_(std::move(userId))
    {
        // The user id is already in place when the hook runs.
        if (onMade) onMade();
    }

    TestConversationMirror codingMirror() const
    {
        // Called before the lock is taken: a thread held here does not block setStatus or
        // refillWith on another thread, and what they change meanwhile still gets into the record.
        if (beforeRecord) beforeRecord();
        std::lock_guard hold(fieldsLock_);
        return {userId_, note, status_};
    }
    // Run as a conversation is made and as its record is made (before each
    // write), so that a race test can hold a thread at that point. Set while
    // no repository works.
    static inline std::function<void()> onMade, beforeRecord;
    // Overwrites without asking freshness_; refillWith is the variant that respects a change made
    // in the meantime.
    void fillWith(const TestConversationMirror& m)
    {
        std::lock_guard hold(fieldsLock_);
        apply(m);
    }
    std::optional<std::string> status() const
    {
        std::lock_guard hold(fieldsLock_);
        return status_;
    }
    void setStatus(std::optional<std::string> v)
    {
        std::lock_guard hold(fieldsLock_);
        status_ = std::move(v);
        // Noted under the same lock as the new status, so no reader of the change count can see
        // one without the other.
        freshness_.changed();
    }
    uint64_t recordChanges() const
    {
        std::lock_guard hold(fieldsLock_);
        return freshness_.changes();
    }
    // Takes the count from the caller instead of reading the current one, so that a caller can
    // name the state its record was made from even if the status has changed since.
    void recordStored(uint64_t changes) const
    {
        std::lock_guard hold(fieldsLock_);
        freshness_.stored(changes);
    }
    std::optional<uint64_t> refillMark() const
    {
        std::lock_guard hold(fieldsLock_);
        return freshness_.refillMark();
    }
    // Check and fill share one hold of the lock, so no setStatus can slip in between. On false no
    // field has been touched.
    bool refillWith(const TestConversationMirror& m, uint64_t mark)
    {
        std::lock_guard hold(fieldsLock_);
        if (!freshness_.unchangedSince(mark)) return false;
        apply(m);
        return true;
    }
    const std::string& userId() const { return userId_; }
    // Returns a copy of the list whose entries are the same message objects. None means no list
    // was set, which differs from an empty list.
    std::optional<MessageList> messages() const { return messages_; }
    void setMessagesValue(std::optional<MessageList> list)
    {
        messages_ = std::move(list);
        ++listWrites;
    }
    // The callable gets the optional itself, so it may create, edit or drop the list. One call
    // counts as one write, however many messages it changes.
    template <class Change>
    void changeMessages(Change&& change)
    {
        change(messages_);
        ++listWrites;
    }

    std::optional<std::string> note;
    // Counts calls, not differences: setting an equal list again raises it as well.
    int listWrites = 0;

private:
    // The caller must hold fieldsLock_, and this must not lock it again, as a std::mutex is not
    // recursive.
    void apply(const TestConversationMirror& m)
    {
        userId_ = m.userId;
        note = m.note;
        status_ = m.status;
    }

    // Mutable, like freshness_, so that the const members can lock it and recordStored can update
    // the freshness.
    mutable std::mutex fieldsLock_;
    std::string userId_;
    std::optional<std::string> status_;
    mutable dazererkit::RecordFreshness freshness_;
    std::optional<MessageList> messages_;
};

}  // namespace repotest
