#pragma once
// A label that shows the status text of a published presence in the
// presence colour. Bound to a publisher it follows every value (delivered
// through the main queue, the label held weakly); bound to none it empties
// its text. Main thread.

#include <QLabel>

#include <optional>

#include "framework/Avatar/AvatarStateInfo.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

namespace framework {

class ChatStateLabel : public QLabel {
public:
    explicit ChatStateLabel(QWidget* parent = nullptr);

    virtual void bind(std::optional<platform::Publisher<AvatarStateInfo>> publisher);
    // Sets colour and text on the main queue.
    virtual void apply(const dazererkit::PEPState& pepState);

    const platform::Cancellable& token() const { return token_; }

private:
    platform::Cancellable token_;
};

}  // namespace framework
