#pragma once
// The stored form of a keychain item: the JSON document {"item": V}.
//
// KeychainCoder<T> is specialised for every value type kept in the keychain;
// the definitions live in the framework. encode gives the whole document;
// decode takes one and fails when it is not JSON, has no "item" member or
// the member is not a T. Members other than "item" are ignored.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

#include <framework/Keychain/AccountSuffix.h>
#include <framework/Keychain/AuthInfo.h>
#include <framework/Keychain/SIPUserData.h>

namespace framework {

class IMUserData;
class RESTUserData;
class RPCUserData;

template <class T>
struct KeychainCoder;

#define FRAMEWORK_KEYCHAIN_CODER(Type)                                   \
    template <>                                                          \
    struct KeychainCoder<Type> {                                         \
        static platform::Result<std::string> encode(const Type& value);  \
        static platform::Result<Type> decode(std::string_view document); \
    };

FRAMEWORK_KEYCHAIN_CODER(std::int64_t)
FRAMEWORK_KEYCHAIN_CODER(bool)
FRAMEWORK_KEYCHAIN_CODER(std::string)
FRAMEWORK_KEYCHAIN_CODER(std::vector<std::uint8_t>)
FRAMEWORK_KEYCHAIN_CODER(AccountSuffix)
FRAMEWORK_KEYCHAIN_CODER(AuthInfo)
FRAMEWORK_KEYCHAIN_CODER(SIPUserData)
FRAMEWORK_KEYCHAIN_CODER(std::shared_ptr<IMUserData>)
FRAMEWORK_KEYCHAIN_CODER(std::shared_ptr<RESTUserData>)
FRAMEWORK_KEYCHAIN_CODER(std::shared_ptr<RPCUserData>)

#undef FRAMEWORK_KEYCHAIN_CODER

// The bare JSON object of an AuthInfo (not wrapped in {"item": ...}).
platform::Result<AuthInfo> decodeAuthInfoObject(std::string_view json);

}  // namespace framework
