#pragma once
// Type-erased publisher of values of T that never fails; it may finish.
// Values reach subscribers on the sending thread unless receiveOn or
// receiveOnMain moves them. Operators return new publishers; each
// subscription builds its own chain.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/Cancellable.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/detail/SinkSlot.h"

namespace platform {

enum class Completion { finished };

template <class T>
class Publisher {
public:
    using Output = T;
    using ValueHandler = std::function<void(const T&)>;
    using CompletionHandler = std::function<void()>;
    using SubscribeFunction = std::function<Cancellable(ValueHandler, CompletionHandler)>;

    // A publisher that never emits and never finishes.
    Publisher() = default;
    explicit Publisher(SubscribeFunction subscribe) : subscribe_(std::move(subscribe)) {}

    // The subscription lasts as long as the returned token.
    Cancellable subscribe(ValueHandler onValue, CompletionHandler onFinished = {}) const {
        if (!subscribe_) return Cancellable();
        if (!onValue) onValue = [](const T&) {};
        return subscribe_(std::move(onValue), std::move(onFinished));
    }
    Cancellable sink(ValueHandler onValue, CompletionHandler onFinished = {}) const {
        return subscribe(std::move(onValue), std::move(onFinished));
    }

    // Emits `value` to each subscriber at once, then finishes.
    static Publisher just(T value) {
        return Publisher([value](ValueHandler v, CompletionHandler d) {
            v(value);
            if (d) d();
            return Cancellable();
        });
    }

    template <class F, class U = std::decay_t<std::invoke_result_t<F&, const T&>>>
    Publisher<U> map(F f) const {
        auto up = *this;
        return Publisher<U>([up, f](typename Publisher<U>::ValueHandler v, CompletionHandler d) {
            return up.subscribe([f, v = std::move(v)](const T& x) mutable { v(f(x)); }, std::move(d));
        });
    }

    // Drops a value equal (==) to the one emitted just before it.
    Publisher removeDuplicates() const {
        auto up = *this;
        return Publisher([up](ValueHandler v, CompletionHandler d) {
            struct Last {
                std::mutex m;
                std::optional<T> value;
            };
            auto last = std::make_shared<Last>();
            return up.subscribe(
                [last, v = std::move(v)](const T& x) {
                    {
                        std::lock_guard<std::mutex> lock(last->m);
                        if (last->value && *last->value == x) return;
                        last->value = x;
                    }
                    v(x);
                },
                std::move(d));
        });
    }

    // Emits the pair of the latest values once both have emitted, then on
    // every value of either. Finishes when both have finished.
    template <class U>
    Publisher<std::pair<T, U>> combineLatest(const Publisher<U>& other) const {
        using P = std::pair<T, U>;
        auto a = *this;
        auto b = other;
        return Publisher<P>([a, b](typename Publisher<P>::ValueHandler v, CompletionHandler d) {
            struct State {
                std::recursive_mutex m;  // keeps emissions in order
                std::optional<T> a;
                std::optional<U> b;
                int finished = 0;
                typename Publisher<P>::ValueHandler v;
                CompletionHandler d;
            };
            struct Tokens {
                Cancellable a, b;
            };
            auto s = std::make_shared<State>();
            s->v = std::move(v);
            s->d = std::move(d);
            std::weak_ptr<State> w = s;
            auto done = [w] {
                if (auto st = w.lock()) {
                    std::lock_guard<std::recursive_mutex> lock(st->m);
                    if (++st->finished == 2 && st->d) st->d();
                }
            };
            auto tokens = std::make_shared<Tokens>();
            tokens->a = a.subscribe(
                [w](const T& x) {
                    if (auto st = w.lock()) {
                        std::lock_guard<std::recursive_mutex> lock(st->m);
                        st->a = x;
                        if (st->b) st->v(P(*st->a, *st->b));
                    }
                },
                done);
            tokens->b = b.subscribe(
                [w](const U& x) {
                    if (auto st = w.lock()) {
                        std::lock_guard<std::recursive_mutex> lock(st->m);
                        st->b = x;
                        if (st->a) st->v(P(*st->a, *st->b));
                    }
                },
                done);
            return Cancellable([s, tokens] {
                tokens->a.cancel();
                tokens->b.cancel();
            });
        });
    }

    // Delivers values and the completion as work items on `queue`.
    Publisher receiveOn(const DispatchQueue& queue) const {
        return receiveVia([queue](std::function<void()> f) { queue.async(std::move(f)); });
    }
    // Delivers values and the completion on the main queue.
    Publisher receiveOnMain() const {
        return receiveVia([](std::function<void()> f) { MainQueue::async(std::move(f)); });
    }

private:
    template <class Post>
    Publisher receiveVia(Post post) const {
        auto up = *this;
        return Publisher([up, post](ValueHandler v, CompletionHandler d) {
            auto slot = std::make_shared<detail::SinkSlot<T>>(std::move(v), std::move(d));
            auto upstream = std::make_shared<Cancellable>(up.subscribe(
                [slot, post](const T& x) { post([slot, x] { slot->deliver(x); }); },
                [slot, post] { post([slot] { slot->finish(); }); }));
            return Cancellable([slot, upstream] {
                slot->cancel();
                upstream->cancel();
            });
        });
    }

    SubscribeFunction subscribe_;
};

}  // namespace platform
