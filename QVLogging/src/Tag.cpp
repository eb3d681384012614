/*
 * Hands out references to fixed tags, each built on first use by a function-local static, which
 * C++ initialises once even when threads race.
 */
#include "QVLogging/Tag.h"

namespace qvlogging {

const Tag& Tag::appLifeCycleTag() {
    static const Tag tag{"LC"};
    return tag;
}

const Tag& Tag::call() {
    static const Tag tag{"Call"};
    return tag;
}

const Tag& Tag::dazerer() {
    static const Tag tag{"dazerer"};
    return tag;
}

const Tag& Tag::pjsua() {
    static const Tag tag{"pjsua"};
    return tag;
}

const Tag& Tag::nonPersonal() {
    static const Tag tag{std::string(nonPersonalLogTag)};
    return tag;
}

}  // namespace qvlogging
