#pragma once
// What a presence avatar is drawn from: picture or initials, phone state,
// do-not-disturb and redirection flags, chat state. Every assignment of one
// of the six published values (also of the value already held) first fires
// objectWillChange(), then delivers the value on that property's publisher
// (a new subscriber gets the current value at once). didSelectBlock runs on
// a tap; token keeps the owner's subscription alive as long as the model.
// Main thread only.

#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/PassthroughSubject.h"
#include "platform/Publisher.h"

namespace vessaavatar {

enum class VessaPhoneState { available, onPhone, unAvailable, ringing, queuePause, alienUser };

enum class VessaChatState { online, away, dnd };
// "online", "away", "dnd"; anything else (case-sensitive) gives none.
std::optional<VessaChatState> chatStateFromRawValue(const std::string& raw);
std::string rawValue(VessaChatState state);

// One published value of the model.
template <class T>
class Published {
public:
    Published(T initial, platform::PassthroughSubject<bool> willChange)
        : subject_(std::move(initial)), willChange_(std::move(willChange)) {}
    T get() const { return subject_.value(); }
    void set(const T& value) {
        willChange_.send(true);
        subject_.send(value);
    }
    platform::Publisher<T> publisher() const { return subject_.publisher(); }

private:
    platform::CurrentValueSubject<T> subject_;
    platform::PassthroughSubject<bool> willChange_;
};

class VessaAvatarModel {
    // Declared first: the published values below share it.
    platform::PassthroughSubject<bool> willChange_;

public:
    VessaAvatarModel() = default;
    VessaAvatarModel(const VessaAvatarModel&) = delete;
    VessaAvatarModel& operator=(const VessaAvatarModel&) = delete;

    platform::Publisher<bool> objectWillChange() const { return willChange_.publisher(); }

    Published<std::optional<QImage>> image{std::nullopt, willChange_};
    Published<std::optional<std::string>> initials{std::nullopt, willChange_};
    Published<VessaPhoneState> phoneState{VessaPhoneState::unAvailable, willChange_};
    Published<bool> isDndActive{false, willChange_};
    Published<bool> isRedirectionActive{false, willChange_};
    Published<std::optional<VessaChatState>> chatState{std::nullopt, willChange_};

    std::function<void()> didSelectBlock;
    platform::Cancellable token;
};

}  // namespace vessaavatar
