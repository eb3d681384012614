// A second process that reads the call-history and voicemail caches the way
// another process of the application group does: through the process's own
// list cache (the container comes from CALVORIA_APP_GROUP_DIR). Writes one
// line per list and per entry to stdout; a list without a readable entry
// reads "<list> none". Exit status 0 when it could look, 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <string>

#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "framework/Contacts/QVCacheManager.h"

namespace {

long long cacheReaderSeconds(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) return 2;
    auto& cache = framework::QVCacheManager::shared();
    if (auto calls = cache.getCache<app::CallItem>()) {
        std::printf("calls %lld\n", cacheReaderSeconds(calls.value().creatingDate));
        for (const auto& call : calls.value().content) {
            std::printf("call %s %s %d %s\n", call->id.c_str(), app::CallItem::statusName(call->status),
                        call->read() ? 1 : 0, call->name.c_str());
        }
    } else {
        std::printf("calls none\n");
    }
    if (auto voicemails = cache.getCache<app::QVVoiceMail>()) {
        std::printf("voicemails %lld\n", cacheReaderSeconds(voicemails.value().creatingDate));
        for (const auto& voicemail : voicemails.value().content) {
            std::printf("voicemail %lld %d %s %s\n", static_cast<long long>(voicemail->id), voicemail->unread() ? 1 : 0,
                        voicemail->msgNum.c_str(), voicemail->callerNumber.c_str());
        }
    } else {
        std::printf("voicemails none\n");
    }
    return 0;
}
