// The server's codec list: kept in the settings, the bad-network codec
// derived from it, and the user asked to choose when the preferred codec is
// not one the server accepts.
#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "pjsipkit/UUID.h"

namespace app {

// A failed request passes its error on and leaves the stored codec list as it was.
void QVServiceManager::handleCodecListResult(
    const velisto::RestResult<std::vector<velisto::SipCodecResponseDTO>>& result,
    const std::function<void(std::optional<std::vector<framework::Codec>>, std::optional<velisto::BaseRestControllerError>)>&
        completion) {
    if (!result) return completion(std::nullopt, result.error());
    std::vector<framework::Codec> codecs;
    for (const auto& entry : result.value()) {
        // Names that framework::codecFromNetServiceString doesn't know are dropped: three entries
        // with one unknown give two codecs, in the server's order. The list may end up empty.
        if (auto codec = framework::codecFromNetServiceString(entry.codecName)) codecs.push_back(*codec);
    }
    // Written only on a difference. The comparison includes the order, so the same codecs in
    // another order are stored again.
    if (sharedDefaults().availableCodeces.wrappedValue() != codecs) sharedDefaults().availableCodeces.setWrappedValue(codecs);
    completion(codecs, std::nullopt);
}

// No list means nothing was learned and nothing changes; an empty list is a real answer and does
// lead to the alert.
void QVServiceManager::checkPreferredCodec(const std::optional<std::vector<framework::Codec>>& codecs) {
    if (!codecs) return;
    auto has = [&](framework::Codec codec) { return std::find(codecs->begin(), codecs->end(), codec) != codecs->end(); };
    // Set before the preferred codec is checked, so it follows the server's list even when no
    // alert is needed.
    sharedDefaults().badNetworkCodec.setWrappedValue(has(framework::Codec::gsm) ? framework::Codec::gsm : framework::Codec::no);
    if (has(sharedDefaults().preferedCodec.wrappedValue())) return;

    using framework::L10n;
    AlertModel alert;
    alert.title = L10n::codecNotSupported();
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    for (auto codec : *codecs) {
        // Each button keeps its own codec. The choice is stored before the reset is requested.
        alert.actions.push_back({framework::qvString(codec), AlertAction::Style::defaultStyle, [weakSelf, codec](const AlertAction&) {
                                     auto self = weakSelf.lock();
                                     if (!self) return;
                                     self->sharedDefaults().preferedCodec.setWrappedValue(codec);
                                     self->resetCodecInPJSUA(false, [](CodecChangeResult) {});
                                 }});
    }
    // An empty list gives no codec buttons, so this is the alert's only one.
    if (codecs->empty()) alert.actions.push_back({L10n::cancel(), AlertAction::Style::cancel, nullptr});
    auto presenter = env_.alertPresenter;
    // The presenter is captured itself, so the alert can appear even if the service is gone by
    // then.
    platform::MainQueue::async([presenter, alert = std::move(alert), weakSelf] {
        if (presenter) return presenter->present(alert, sip::UUID::random().toString(), true);
        if (auto self = weakSelf.lock()) self->log().error("Preferred codec not supported by the server; no alert presenter");
    });
}

}  // namespace app
