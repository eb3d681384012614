/*
 * Wraps one audio device list in a plain widget without margins. The constructor ends in
 * refresh(), which uses controller_ and so must come after its creation.
 */
#include "app/ViewController/Anruf/QtView/Mac/MacRoutSeletionView.h"

#include <QVBoxLayout>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"

namespace app {
namespace {

void routeSelectionLine(const char* function, int line) {
    qvlogging::LoggerProvider::shared()->info("MacRoutSeletionView",
                                              qvlogging::LogSource(function, "MacRoutSeletionView", line));
}

}  // namespace

MacRoutSeletionView::MacRoutSeletionView(MacAudioSelectViewController::PluginSource plugin, QWidget* parent)
    : QWidget(parent) {
    routeSelectionLine("makeCoordinator()", __LINE__);
    routeSelectionLine("makeUIViewController(context:)", __LINE__);
    controller_ = new MacAudioSelectViewController(std::move(plugin));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The controller was made without a parent; addWidget() makes this view its owner, so the two
    // are deleted together.
    layout->addWidget(controller_);
    refresh();
}

void MacRoutSeletionView::refresh() {
    routeSelectionLine("updateUIViewController(_:context:)", __LINE__);
    controller_->setEnabled(true);
    controller_->reloadDevices();
}

}  // namespace app
