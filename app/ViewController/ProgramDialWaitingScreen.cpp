#include "app/ViewController/ProgramDialWaitingScreen.h"

#include <chrono>

#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "platform/MainQueue.h"

namespace app {

std::shared_ptr<DialWaitingScreen> makeProgramDialWaitingScreen(std::shared_ptr<qvlogging::Logger> logger) {
    DialWaitingScreen::Environment env;
    env.present = [](uikit::ViewController& from) {
        auto* indicator = new ModalActivityIndicatorViewController;
        ModalActivityIndicatorViewController::present(from, indicator);
        return ModalActivityIndicatorViewController::dismissIfAlive(indicator);
    };
    env.after = [](double seconds, std::function<void()> work) {
        platform::MainQueue::asyncAfter(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)), std::move(work));
    };
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.logger = std::move(logger);
    return std::make_shared<DialWaitingScreen>(std::move(env));
}

}  // namespace app
