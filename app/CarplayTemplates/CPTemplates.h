#pragma once
// The car display's templates as plain types of our own: a Linux desktop
// has no car display, so these carry what the car display's handlers build
// (list and message items with their handlers, sections with index titles,
// list, tab bar and contact templates) and the interface controller they
// are pushed onto. The item and section limits of a list are values passed
// in, not read from a platform.
//
// Threads: main thread only, as on the car display.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct CPImage {
    std::string name;              // the asset's name, or "avatar:<contact id>"
    bool alwaysTemplate = false;   // tinted as a template image
    bool operator==(const CPImage&) const = default;
};

// The limits the car display sets on one list template.
struct CPListLimits {
    std::int64_t maximumItemCount = 12;
    std::int64_t maximumSectionCount = 12;
};

class CPTemplate {
public:
    virtual ~CPTemplate() = default;
    std::optional<std::string> tabTitle;
    std::optional<CPImage> tabImage;
};

class CPListTemplateItem {
public:
    virtual ~CPListTemplateItem() = default;
    virtual std::string text() const = 0;
};

class CPListItem final : public CPListTemplateItem {
public:
    enum class AccessoryType { none, disclosureIndicator };
    using Handler = std::function<void(CPListItem& item, std::function<void()> completion)>;

    CPListItem(std::string text, std::optional<std::string> detailText, std::optional<CPImage> image = std::nullopt)
        : detailText(std::move(detailText)), image(std::move(image)), text_(std::move(text)) {}
    std::string text() const override { return text_; }

    std::optional<std::string> detailText;
    std::optional<CPImage> image;
    std::optional<CPImage> accessoryImage;
    AccessoryType accessoryType = AccessoryType::none;
    Handler handler;

    // What the car display does when the item is chosen.
    void select(std::function<void()> completion);

private:
    std::string text_;
};

struct CPMessageListItemLeadingConfiguration {
    std::optional<std::string> leadingItem;
    std::optional<CPImage> leadingImage;
    bool unread = false;
    bool operator==(const CPMessageListItemLeadingConfiguration&) const = default;
};

class CPMessageListItem final : public CPListTemplateItem {
public:
    CPMessageListItem(std::string conversationIdentifier, std::string text,
                      CPMessageListItemLeadingConfiguration leadingConfiguration)
        : conversationIdentifier(std::move(conversationIdentifier)), text_(std::move(text)),
          leadingConfiguration(std::move(leadingConfiguration)) {}
    std::string text() const override { return text_; }

    std::string conversationIdentifier;
    std::string text_;
    CPMessageListItemLeadingConfiguration leadingConfiguration;
    std::optional<std::string> detailText;
    std::optional<std::string> trailingText;
};

struct CPListSection {
    std::vector<std::shared_ptr<CPListTemplateItem>> items;
    std::optional<std::string> header;
    std::optional<std::string> sectionIndexTitle;
};

class CPListTemplate final : public CPTemplate {
public:
    CPListTemplate(std::optional<std::string> title, std::vector<CPListSection> sections)
        : title(std::move(title)), sections_(std::move(sections)) {}
    std::optional<std::string> title;
    const std::vector<CPListSection>& sections() const { return sections_; }
    void updateSections(std::vector<CPListSection> sections) {
        sections_ = std::move(sections);
        ++updates_;
    }
    int sectionUpdates() const { return updates_; }

private:
    std::vector<CPListSection> sections_;
    int updates_ = 0;
};

class CPTabBarTemplate final : public CPTemplate {
public:
    explicit CPTabBarTemplate(std::vector<std::shared_ptr<CPTemplate>> templates) : templates(std::move(templates)) {}
    std::vector<std::shared_ptr<CPTemplate>> templates;
};

class CPContactButton {
public:
    virtual ~CPContactButton() = default;
};

class CPContactCallButton final : public CPContactButton {
public:
    explicit CPContactCallButton(std::function<void(CPContactCallButton&)> handler) : handler(std::move(handler)) {}
    std::string title;
    std::function<void(CPContactCallButton&)> handler;
    void press() {
        if (handler) handler(*this);
    }
};

class CPContactMessageButton final : public CPContactButton {
public:
    explicit CPContactMessageButton(std::string phoneOrEmail) : phoneOrEmail(std::move(phoneOrEmail)) {}
    std::string phoneOrEmail;
};

struct CPContact {
    std::string name;
    std::optional<CPImage> image;
    std::vector<std::shared_ptr<CPContactButton>> actions;
};

class CPContactTemplate final : public CPTemplate {
public:
    explicit CPContactTemplate(CPContact contact) : contact(std::move(contact)) {}
    CPContact contact;
};

class CPInterfaceController {
public:
    using Completion = std::function<void(bool success)>;
    virtual ~CPInterfaceController() = default;
    bool prefersDarkUserInterfaceStyle = true;
    virtual void setRootTemplate(std::shared_ptr<CPTemplate> root, bool animated, Completion completion) = 0;
    virtual void pushTemplate(std::shared_ptr<CPTemplate> pushed, bool animated, Completion completion) = 0;
};

}  // namespace app
