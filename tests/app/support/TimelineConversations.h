#pragma once
// Chat conversations for timeline tests: the chat service's conversation
// model with a number of loaded messages (none: no list loaded).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/UUID.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "framework/Contacts/Contact.h"
#include "framework/Contacts/PhoneNumber.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace apptest {

inline app::TimelineConversationRef conversationWith(const std::string& user, std::optional<std::size_t> messages)
{
    auto conversation = std::make_shared<framework::UserConversationModel>(user);
    if (messages) {
        framework::UserConversationModel::MessageList list;
        for (std::size_t index = 0; index < *messages; ++index) {
            list.push_back(std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased()));
        }
        conversation->setMessagesValue(std::move(list));
    }
    return conversation;
}

// A chat partner as the contact index would give it: known by its chat user,
// with the identifier a placeholder of that user would have.
class ChatPartner final : public framework::Contact {
public:
    explicit ChatPartner(std::string user, std::optional<std::string> number = std::nullopt,
                         framework::VelistoHandleLabel label = framework::VelistoHandleLabel::unknown())
        : user_(std::move(user)), number_(std::move(number)), label_(std::move(label)) {}
    std::string uniqueIdentifier() const override { return user_; }
    framework::PersonNameComponents nameComponents() const override {
        framework::PersonNameComponents name;
        name.nickname = user_;
        return name;
    }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override {
        if (!number_) return {};
        return {framework::PhoneNumber::make(*number_, framework::ContactHandleType::phoneNumber, label_)};
    }
    framework::PhoneNumber::Ptr storedIMHandle() override {
        return framework::PhoneNumber::make(user_, framework::ContactHandleType::imAdress,
                                            framework::VelistoHandleLabel::unknown());
    }
    std::string sortString() const override { return user_; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    std::string user_;
    std::optional<std::string> number_;
    framework::VelistoHandleLabel label_;
};

}  // namespace apptest
