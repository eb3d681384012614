#pragma once
// The handheld road's account choice: one two-line button per SIP account;
// a tap selects the account's suffix, marks every button of that suffix and
// enables the action button once a suffix is chosen. Main thread.

#include <QPointer>
#include <QPushButton>

#include <optional>
#include <vector>

#include "app/Service/SIPAccountInformation.h"
#include "app/WalkThrough/FeedbackPageItem.h"
#include "framework/Keychain/AccountSuffix.h"

namespace app {

class SIPAccountSelectoinBulletinPage : public FeedbackPageItem {
public:
    explicit SIPAccountSelectoinBulletinPage(QString title) : FeedbackPageItem(std::move(title)) {}

    std::optional<std::vector<QPointer<QPushButton>>> accountButtons;
    SelectionFeedbackGenerator selectionFeedbackGenerator;
    std::optional<framework::AccountSuffix> selectedSuffix;
    std::vector<SIPAccountInformation> accountInfos;

    std::vector<QWidget*> makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) override;
    void tearDown() override;
    // The target of every account button; the button's "tag" property is its index.
    void buttonTabbed(QPushButton* sender);
    QPushButton* makeAccountButton(const SIPAccountInformation& account) const;
};

}  // namespace app
