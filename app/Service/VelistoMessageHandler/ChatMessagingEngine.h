/*
 * Separates the sending and receiving of chat messages from the engine that carries it out.
 * Nothing here starts or stops the engine: callers can only ask for started() and connected(), and
 * the adapter reads both from the handler it shares with its other owners. Incoming traffic comes
 * back through the two installed callbacks, while the message and receipt calls report through
 * their return value.
 */
#pragma once
// The part of the chat engine facade that the chat service's message road
// drives: the receive and state callbacks, sending messages, receipts and
// commands, device rescans and re-keying. MessageHandlerMessagingEngine
// hands each call to the application's dazererkit::MessageHandler; unit
// tests put a scripted engine in its place.
//
// Threads: any thread may call; the callbacks arrive on engine threads.

#include <memory>
#include <optional>
#include <string>

#include "DazErerKit/MessageHandler.h"

namespace app {

// An implementation must supply every call except retryReceivedMessages, whose empty default suits
// engines that keep no received messages.
class ChatMessagingEngine {
public:
    using Command = dazererkit::MessageHandler::Command;
    using ReceiptMessage = dazererkit::MessageHandler::ReceiptMessage;
    virtual ~ChatMessagingEngine() = default;
    virtual void setReceiveHandler(dazererkit::MessageHandler::ReceiveHandler handler) = 0;
    virtual void setStateHandler(dazererkit::MessageHandler::StateHandler handler) = 0;
    virtual bool connected() const = 0;
    virtual bool started() const = 0;
    virtual std::string ownUser() = 0;
    // Success carries no value (monostate), an error says why the send failed. Text and
    // attachmentDescriptor are each optional, so a caller can pass either one without the other.
    virtual dazererkit::KitResult<std::monostate> sendMessageNormal(const std::optional<std::string>& text,
                                                                    const dazererkit::UUID& msgID, const std::string& to,
                                                                    const std::optional<std::string>& attachmentDescriptor,
                                                                    bool secure) = 0;
    virtual dazererkit::KitResult<std::monostate> sendReadReceipt(const ReceiptMessage& message, bool toPartner) = 0;
    virtual dazererkit::KitResult<std::monostate> sendDeliveryReceipt(const ReceiptMessage& message, bool toPartner) = 0;
    // This call and the two device calls after it return nothing, so a caller cannot learn from
    // them that something failed.
    virtual void sendCommand(const std::string& to, Command command) = 0;
    virtual void rescanUserDevices(const std::string& user) = 0;
    virtual void rekeyDevice(const std::string& userId, const std::string& deviceId) = 0;
    // Has the library offer again the received messages it keeps (refused
    // or left by an earlier run).
    virtual void retryReceivedMessages() {}
};

// Holds no state beyond the shared handler, so adapters over the same handler see the same
// connection, and a callback set through one is set on the handler they all use.
class MessageHandlerMessagingEngine final : public ChatMessagingEngine {
public:
    // The handler must not be null: every method dereferences it without a check.
    explicit MessageHandlerMessagingEngine(std::shared_ptr<dazererkit::MessageHandler> handler)
        : handler_(std::move(handler)) {}
    void setReceiveHandler(dazererkit::MessageHandler::ReceiveHandler handler) override {
        handler_->setReceiveHandler(std::move(handler));
    }
    void setStateHandler(dazererkit::MessageHandler::StateHandler handler) override {
        handler_->setStateHandler(std::move(handler));
    }
    bool connected() const override { return handler_->connected(); }
    bool started() const override { return handler_->started(); }
    std::string ownUser() override { return handler_->ownUser(); }
    dazererkit::KitResult<std::monostate> sendMessageNormal(const std::optional<std::string>& text,
                                                            const dazererkit::UUID& msgID, const std::string& to,
                                                            const std::optional<std::string>& attachmentDescriptor,
                                                            bool secure) override {
        // The fifth argument stays empty and the type is fixed to normal, so users of this
        // interface can choose neither.
        return handler_->sendMessageNormal(text, msgID, to, attachmentDescriptor, std::nullopt,
                                           dazererkit::MessageHandler::MessageType::normal, secure);
    }
    dazererkit::KitResult<std::monostate> sendReadReceipt(const ReceiptMessage& message, bool toPartner) override {
        return handler_->sendReadReceipt(message, toPartner);
    }
    dazererkit::KitResult<std::monostate> sendDeliveryReceipt(const ReceiptMessage& message, bool toPartner) override {
        return handler_->sendDeliveryReceipt(message, toPartner);
    }
    void sendCommand(const std::string& to, Command command) override { handler_->sendCommand(to, command); }
    void rescanUserDevices(const std::string& user) override { handler_->rescanUserDevices(user); }
    void rekeyDevice(const std::string& userId, const std::string& deviceId) override {
        handler_->rekeyDevice(userId, deviceId);
    }
    void retryReceivedMessages() override { handler_->retryReceivedMessages(); }

private:
    // Shared ownership keeps the handler alive as long as this adapter, even after other owners
    // let go.
    std::shared_ptr<dazererkit::MessageHandler> handler_;
};

}  // namespace app
