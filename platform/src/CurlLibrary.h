#pragma once
// libcurl, opened on the first HTTP request or URL parsed rather than by
// the dynamic loader at the program's start (its mapping and the libraries
// it brings held back the first window). The platform is not linked
// against it: its functions are called through this table only.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace platform::detail {

#define CALVORIA_CURL_FUNCTIONS(X)                                                                                    \
    X(easy_cleanup) X(easy_getinfo) X(easy_init) X(easy_pause) X(easy_setopt) X(easy_strerror) X(free) X(global_init)           \
        X(multi_add_handle) X(multi_cleanup) X(multi_info_read) X(multi_init) X(multi_perform) X(multi_poll)      \
            X(multi_remove_handle) X(multi_setopt) X(multi_wakeup) X(slist_append) X(slist_free_all) X(url)       \
                X(url_cleanup) X(url_get) X(url_set)

struct CurlLibrary {
#define CALVORIA_CURL_ENTRY(name) decltype(&::curl_##name) name;
    CALVORIA_CURL_FUNCTIONS(CALVORIA_CURL_ENTRY)
#undef CALVORIA_CURL_ENTRY
};

// The table, libcurl opened and initialised on the first call (once). A
// libcurl that cannot be opened ends the program with a message
// (platform::lateLibraryFunction).
const CurlLibrary& libcurl();

}  // namespace platform::detail
