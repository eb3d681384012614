#include "ChatClientLibrary.h"

#include <dlfcn.h>

#include <string>

#include "dazerer/Logger.h"
#include "platform/LateLibrary.h"

// Defined only where the chat client is linked in; the shared core leaves it
// unresolved and opens the chat library instead.
extern "C" __attribute__((weak)) duzi::ChatMain* calvoria_chat_client_make(duzi::Transport* transport,
                                                                            const char* caFile);

namespace dazererkit::bridge {

namespace {

std::string ownDirectory()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&chatClientMake), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

duzi::ChatClientMake openChatLibrary()
{
    const std::string path = ownDirectory() + "/" + duzi::kChatLibraryFile;
    void* handle = platform::openLibraryLate(path.c_str());  // logs its own failure
    if (handle == nullptr) return nullptr;
    auto* make = reinterpret_cast<duzi::ChatClientMake>(::dlsym(handle, duzi::kChatClientEntryName));
    if (make == nullptr) LOGGER(ERROR, "The chat library has no client entry: ", path);
    return make;
}

}  // namespace

duzi::ChatClientMake chatClientMake()
{
    if (&calvoria_chat_client_make != nullptr) return &calvoria_chat_client_make;
    static const duzi::ChatClientMake opened = openChatLibrary();
    return opened;
}

}  // namespace dazererkit::bridge
