/*
 * Builds one button per entry of accountInfos and keeps button position, tag property and account
 * index equal, so a tap can be traced back to its account. A tap stores that account's suffix, and
 * the marks of the buttons are then recomputed from this one value. accountInfos has to be filled
 * before the views are built and keep its order afterwards.
 */
#include "app/WalkThrough/SIPAccountSelectoinBulletinPage.h"

#include <QLayout>

#include "app/WalkThrough/SelectCardPage.h"
#include "framework/L10n/L10n.h"

namespace app {

std::vector<QWidget*> SIPAccountSelectoinBulletinPage::makeViewsUnderDescription(
    const uikit::CardInterfaceBuilder& builder) {
    QWidget* group = builder.makeGroupStack(16);
    accountButtons.emplace();
    for (std::size_t index = 0; index < accountInfos.size(); ++index) {
        QPushButton* button = makeAccountButton(accountInfos[index]);
        button->setProperty("tag", static_cast<int>(index));
        accountButtons->push_back(button);
        QObject::connect(button, &QPushButton::clicked, button, [this, button] { buttonTabbed(button); });
        group->layout()->addWidget(button);
    }
    return {group};
}

QPushButton* SIPAccountSelectoinBulletinPage::makeAccountButton(const SIPAccountInformation& account) const {
    std::string first = framework::L10n::phone() + " ";
    if (auto suffix = framework::accountSuffixFromAccount(account.username().value_or(""))) {
        std::string letter(framework::rawValue(*suffix));
        // toupper is undefined for negative values other than EOF, hence the detour through
        // unsigned char.
        for (auto& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        first += letter;
    }
    // The second line prefers the readable name, then the user agent, and stays empty when both
    // are absent.
    const std::string second = account.readableName().value_or(account.userAgent().value_or(""));
    uikit::CardInterfaceBuilder builder;
    QPushButton* button = builder.makeOptionButton(QString::fromStdString(first + "\n" + second), selectCardUnselectedColour());
    return button;
}

// The click lambdas hold a bare pointer to this card, so they are cut off here while the buttons
// may still exist.
void SIPAccountSelectoinBulletinPage::tearDown() {
    if (!accountButtons) return;
    for (auto& button : *accountButtons)
        if (button) QObject::disconnect(button, &QPushButton::clicked, button, nullptr);
}

void SIPAccountSelectoinBulletinPage::buttonTabbed(QPushButton* sender) {
    const int tag = sender ? sender->property("tag").toInt() : -1;
    // A tag outside the list, such as the -1 of a null sender, leaves the earlier choice as it
    // was.
    if (tag >= 0 && static_cast<std::size_t>(tag) < accountInfos.size())
        selectedSuffix = framework::accountSuffixFromAccount(accountInfos[tag].username().value_or(""));
    selectionFeedbackGenerator.selectionChanged();
    if (accountButtons) {
        for (std::size_t index = 0; index < accountInfos.size() && index < accountButtons->size(); ++index) {
            QPushButton* button = (*accountButtons)[index];
            if (!button) continue;
            const auto own = framework::accountSuffixFromAccount(accountInfos[index].username().value_or(""));
            // Compared by suffix and not by position, so accounts that share a suffix are marked
            // together.
            const bool selected = selectedSuffix == own;
            const QColor colour = selected ? appearance.actionButtonColor : selectCardUnselectedColour();
            uikit::CardInterfaceBuilder::markOptionButton(button, colour, selected);
        }
    }
    if (selectedSuffix) setActionButtonEnabled(true);
}

}  // namespace app
