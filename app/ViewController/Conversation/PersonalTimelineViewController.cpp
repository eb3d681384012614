/*
 * Keeps a bubble list in step with one contact's timeline. A new list from the timeline or a
 * return to the foreground leads to updateDatasource, which fetches the current list and hands it
 * to the base class. Each step is posted to the main queue, and each checks that the screen still
 * exists before using it.
 */
#include "app/ViewController/Conversation/PersonalTimelineViewController.h"

#include "QVLogging/LoggerProvider.h"
#include <QToolBar>

#include "app/Scenes/SceneDelegates.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
qvlogging::Logger& timelineScreenLog() { return *qvlogging::LoggerProvider::shared(); }
}  // namespace

PersonalTimelineViewController::PersonalTimelineViewController(FilterablePersonalTimeline::Ptr timeline, QWidget* parent)
    : BubbleCollectionViewController(SortOrder::ascending, parent), timeline_(std::move(timeline)) {
    setObjectName(QStringLiteral("PersonalTimelineViewController"));
    if (timeline_ && timeline_->contact()) setTitle(QString::fromStdString(timeline_->contact()->displayName()));
}

void PersonalTimelineViewController::viewDidLoad() {
    BubbleCollectionViewController::viewDidLoad();
    // Without a timeline the screen stays empty and subscribes to nothing.
    if (!timeline_) return;
    QPointer<PersonalTimelineViewController> self(this);
    timelineTokens_.push_back(timeline_->uiListPublisher().subscribe([self](const FilterablePersonalTimeline::BubbleList& list) {
        platform::MainQueue::async([self, list] {
            if (!self) return;
            timelineScreenLog().info("reloadData");
            const auto& shown = self->bubbleItems();
            bool scroll = shown.empty();
            // Scrolls only if the newest bubble changed. If B is shown last, a list ending in C
            // scrolls, while one that still ends in B, such as after older messages were added on
            // top, keeps the reader's place. Testing for an empty list first protects the call to
            // back().
            if (!scroll) scroll = list.empty() || !shown.back()->isEqual(*list.back());
            platform::MainQueue::async([self, scroll] {
                if (self) self->updateDatasource(scroll);
            });
        });
    }));
    // Coming to the foreground refreshes the bubbles without moving the scroll position.
    timelineTokens_.push_back(CatalystAppState::shared().isForground.subscribe([self](const bool& foreground) {
        if (!foreground) return;
        platform::MainQueue::async([self] {
            if (!self) return;
            timelineScreenLog().info("reloadData ");
            platform::MainQueue::async([self] {
                if (self) self->updateDatasource(false);
            });
        });
    }));
}

void PersonalTimelineViewController::updateDatasource(bool scrollToBottomAfterReloading) {
    if (!timeline_) return;
    // Fetched anew, so the list shown can be newer than the one that decided the scrolling.
    auto list = timeline_->uiList();
    QPointer<PersonalTimelineViewController> self(this);
    platform::MainQueue::async([self, list = std::move(list), scrollToBottomAfterReloading]() mutable {
        if (!self) return;
        self->setBubbleItems(std::move(list), [self, scrollToBottomAfterReloading](bool) {
            timelineScreenLog().info("animateUpdateBubbleItems");
            // Scrolling waits for the update to complete, since the new last bubble has to be in
            // place first.
            if (scrollToBottomAfterReloading && self) self->scrollToBottom(true);
        });
    });
}

}  // namespace app
