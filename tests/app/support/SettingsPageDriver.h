#pragma once
// Drives one settings page on Qt's offscreen platform: shows it on a
// navigation stack of its own, pumps the main queue and Qt's events, and
// taps its rows by position. A fixture derives from it beside
// ::testing::Test and resets `stack` in its TearDown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/QVSimpleTableViewRow.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace apptest {

class SettingsPageDriver {
protected:
    explicit SettingsPageDriver(int pageHeight) : pageHeight_(pageHeight) {}

    template <class Page>
    Page* show(Page* page) {
        stack = std::make_unique<uikit::NavigationStack>(page);
        stack->resize(500, pageHeight_);
        stack->show();
        drain();
        return page;
    }
    // The main queue's work, Qt's events and deferred deletes, three times
    // over: a tap's effects may queue further work.
    void drain() {
        for (int i = 0; i < 3; ++i) {
            main.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static QWidget* cell(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
        return page.tableView()->cellAt({section, row});
    }
    void tap(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
        QWidget* shown = cell(page, section, row);
        ASSERT_NE(shown, nullptr) << section << "/" << row;
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(5, 5));
        drain();
    }
    static std::vector<std::string> sectionTitles(const qvrsimpleui::QVSimpleTableViewController& page) {
        std::vector<std::string> titles;
        for (const auto& section : page.simpleSections()) titles.push_back(section->title);
        return titles;
    }
    static std::vector<std::string> rowTitles(const qvrsimpleui::QVSimpleTableViewController& page, int section) {
        std::vector<std::string> titles;
        for (const auto& row : page.simpleSections().at(section)->rows) titles.push_back(row->title());
        return titles;
    }

    uikit::MainQueueDrainer main;
    std::unique_ptr<uikit::NavigationStack> stack;

private:
    int pageHeight_;
};

}  // namespace apptest
