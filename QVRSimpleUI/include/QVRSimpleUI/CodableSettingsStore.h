#pragma once
// A persisted setting as the table kit sees it: any object with
//   T wrappedValue() const; void setWrappedValue(const T&);
//   platform::Publisher<T> publisher() const; std::string title() const;
// fits, held by value (copies of settings share their state). Reads and
// writes go straight to the wrapped setting and follow its threading rules.

#include <memory>
#include <string>
#include <utility>

#include "platform/Publisher.h"

namespace qvrsimpleui {

template <class T>
class CodableSettingsStore {
public:
    using ValueType = T;

    template <class Setting>
    CodableSettingsStore(Setting setting)  // NOLINT: any fitting setting converts
        : self_(std::make_shared<Model<Setting>>(std::move(setting))) {}

    T wrappedValue() const { return self_->wrappedValue(); }
    void setWrappedValue(const T& value) { self_->setWrappedValue(value); }
    platform::Publisher<T> publisher() const { return self_->publisher(); }
    std::string title() const { return self_->title(); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual T wrappedValue() const = 0;
        virtual void setWrappedValue(const T& value) = 0;
        virtual platform::Publisher<T> publisher() const = 0;
        virtual std::string title() const = 0;
    };
    template <class Setting>
    struct Model final : Concept {
        explicit Model(Setting s) : setting(std::move(s)) {}
        T wrappedValue() const override { return setting.wrappedValue(); }
        void setWrappedValue(const T& value) override { setting.setWrappedValue(value); }
        platform::Publisher<T> publisher() const override { return setting.publisher(); }
        std::string title() const override { return setting.title(); }
        Setting setting;
    };
    std::shared_ptr<Concept> self_;
};

}  // namespace qvrsimpleui
