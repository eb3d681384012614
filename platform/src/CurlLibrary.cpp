#include "CurlLibrary.h"

#include "platform/LateLibrary.h"

namespace platform::detail {

const CurlLibrary& libcurl() {
    static const CurlLibrary table = [] {
        CurlLibrary functions{};
#define CALVORIA_CURL_TAKE(name) takeLateLibraryFunction(functions.name, CALVORIA_CURL_LIBRARY, "curl_" #name);
        CALVORIA_CURL_FUNCTIONS(CALVORIA_CURL_TAKE)
#undef CALVORIA_CURL_TAKE
        functions.global_init(CURL_GLOBAL_DEFAULT);
        return functions;
    }();
    return table;
}

}  // namespace platform::detail
