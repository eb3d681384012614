#include "EngineGrammars.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/object.h>

#include <mutex>

namespace sip {

void loadEngineGrammars() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The calling thread may hold no pool of the stack's objects yet.
        belle_sip_object_pool_t* pool = belle_sip_object_pool_push();
        // The smallest description the parser takes; its result is not used.
        if (belle_sdp_session_description_t* description =
                belle_sdp_session_description_parse("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n")) {
            belle_sip_object_unref(description);
        }
        belle_sip_object_unref(pool);
    });
}

}  // namespace sip
