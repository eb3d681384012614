/*
 * Converts between internal phone numbers and chat handles built from context, number, @ and
 * server. Context and server come from the AuthInfo the caller gives, or else from the current
 * ContactEnvironment, which also decides whether a number is internal. With context "c-" and
 * server "srv", "21" becomes "c-21@srv" and that handle becomes "21" again. Both directions return
 * nothing without AuthInfo or for a number that is empty or not internal.
 */
#include "framework/Contacts/IMHandleConverter.h"

#include "ContactText.h"
#include "framework/Contacts/ContactEnvironment.h"

namespace framework {

namespace {

std::optional<AuthInfo> authInfoOr(const std::optional<AuthInfo>& given, const ContactEnvironment& environment) {
    if (given) return given;
    return environment.authInfo();
}

}  // namespace

bool IMHandleConverter::isIMHandle(std::string_view handle) { return handle.find('@') != std::string_view::npos; }

std::optional<std::string> IMHandleConverter::transformNumberToIMHandle(std::string_view number,
                                                                        const std::optional<AuthInfo>& authInfo) {
    const auto environment = ContactEnvironment::current();
    const auto info = authInfoOr(authInfo, *environment);
    if (!info || number.empty()) return std::nullopt;
    // Being internal is not enough: a number with a non-digit, such as a leading plus, gets no
    // handle.
    if (!environment->isInternal(number) || !contacts::allDecimalDigits(number)) return std::nullopt;
    return info->context + std::string(number) + "@" + info->imServer;
}

std::optional<std::string> IMHandleConverter::transformIMHandleToPhoneNumber(std::string_view imHandle,
                                                                             const std::optional<AuthInfo>& authInfo) {
    const auto environment = ContactEnvironment::current();
    const auto info = authInfoOr(authInfo, *environment);
    if (!info) return std::nullopt;
    const std::string server = "@" + info->imServer;
    // This check comes first because the subtractions below would wrap for a shorter handle. It
    // also keeps context and server from overlapping.
    if (imHandle.size() < info->context.size() + server.size()) return std::nullopt;
    if (imHandle.substr(0, info->context.size()) != info->context) return std::nullopt;
    if (imHandle.substr(imHandle.size() - server.size()) != server) return std::nullopt;
    const std::string number(imHandle.substr(info->context.size(), imHandle.size() - info->context.size() - server.size()));
    if (number.empty() || !environment->isInternal(number)) return std::nullopt;
    return number;
}

}  // namespace framework
