#include "CurlLibrary.h"

#include "platform/LateLibrary.h"

namespace platform::detail {

const CurlLibrary& libcurl() {
    static const CurlLibrary table = [] {
        // The TLS library is off the loader's list at start as well: the
        // core's own calls into it (the trust given to each TLS context)
        // bind on their first call, so it is opened here by name rather
        // than left to come with libcurl's dependencies.
        lateLibraryFunction(CALVORIA_SSL_LIBRARY, "SSL_CTX_set1_cert_store");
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
