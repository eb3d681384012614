// Raw strings of the API's enumerations: every case both ways, exact and
// case-sensitive matching, no fallback, no numeric form.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "EnumTables.h"
#include "VelistoRestConnector/dto/Records.h"

namespace velisto {
namespace {

// Checks one enumeration in both directions against the pairs given. E must be named at the call,
// because it cannot be deduced from nested braces.
template <class E>
void expectCases(std::initializer_list<std::pair<E, std::string_view>> cases) {
    const std::string_view name = detail::EnumInfo<E>::name;
    // The loop below visits only the listed pairs, so a case added to the enumeration but not to
    // the list would go unnoticed without this count. It is an EXPECT so that the pairs are still
    // checked when the count differs.
    EXPECT_EQ(cases.size(), detail::EnumInfo<E>::raws.size()) << name << ": every case listed";
    for (const auto& [value, raw] : cases) {
        // The enumeration's name is added to each message because every instantiation fails at the
        // same source line.
        EXPECT_EQ(rawValue(value), raw) << name;
        EXPECT_EQ(fromRawValue<E>(raw), value) << name << " " << raw;
    }
}

TEST(Enumerations, EveryCaseConvertsToItsRawStringAndBack) {
    using A = DialplanRedirectSettingActionModel;
    using F = CallHistoryRequestTypeFilter;
    using H = CallHistoryStatusModel;
    using O = QuickDiallingOrigin;
    using P = PhoneBookNumberTypeModel;
    using T = PushTokenTypeModel;
    expectCases<AgentStatus>({{AgentStatus::offline, "OFFLINE"},
                              {AgentStatus::active, "ACTIVE"},
                              {AgentStatus::paused, "PAUSED"},
                              {AgentStatus::inrework, "INREWORK"}});
    expectCases<CallDirection>({{CallDirection::incoming, "INCOMING"}, {CallDirection::outgoing, "OUTGOING"}});
    // The filter shares four strings with the history status below but is a type of its own: it
    // has Private_Call and Enum_Call, which the status lacks, and no unknown case.
    expectCases<F>({{F::outgoing, "Outgoing"},
                    {F::incomingMissed, "Incoming_Missed"},
                    {F::incomingReceived, "Incoming_Received"},
                    {F::outgoingForbidden, "Outgoing_Forbidden"},
                    {F::privateCall, "Private_Call"},
                    {F::enumCall, "Enum_Call"}});
    // Here the unknown case is spelled "Unknown", while LineStatus and the phone book type use
    // "UNKNOWN". The spelling belongs to each table and must not be unified.
    expectCases<H>({{H::outgoing, "Outgoing"},
                    {H::incomingMissed, "Incoming_Missed"},
                    {H::incomingReceived, "Incoming_Received"},
                    {H::outgoingForbidden, "Outgoing_Forbidden"},
                    {H::unknown, "Unknown"}});
    expectCases<A>({{A::noOperation, "NO_OPERATION"}, {A::voicemail, "VOICEMAIL"}, {A::redirect, "REDIRECT"}});
    expectCases<DialplanRedirectSettingModeModel>({{DialplanRedirectSettingModeModel::immediate, "IMMEDIATE"},
                                                   {DialplanRedirectSettingModeModel::seconds, "SECONDS"}});
    expectCases<DialplanRedirectSettingTypeModel>({{DialplanRedirectSettingTypeModel::internal, "INTERNAL"},
                                                   {DialplanRedirectSettingTypeModel::external, "EXTERNAL"}});
    expectCases<LineStatus>({{LineStatus::idle, "IDLE"},
                             {LineStatus::ringing, "RINGING"},
                             {LineStatus::talking, "TALKING"},
                             {LineStatus::unknown, "UNKNOWN"}});
    expectCases<ModelProvisionLevel>({{ModelProvisionLevel::global, "Global"},
                                      {ModelProvisionLevel::customer, "Customer"},
                                      {ModelProvisionLevel::section, "Section"},
                                      {ModelProvisionLevel::sip, "Sip"}});
    expectCases<ParticipantNumberType>({{ParticipantNumberType::internal, "INTERNAL"},
                                        {ParticipantNumberType::external, "EXTERNAL"},
                                        {ParticipantNumberType::display, "DISPLAY"}});
    // The trailing underscore in private_ is there because private is a C++ keyword, and it does
    // not appear in the raw string. Numbered cases go the other way: business2 has none, yet its
    // string is "BUSINESS_2".
    expectCases<P>({{P::unknown, "UNKNOWN"},         {P::business, "BUSINESS"},       {P::business2, "BUSINESS_2"},
                    {P::private_, "PRIVATE"},        {P::private2, "PRIVATE_2"},      {P::other, "OTHER"},
                    {P::other2, "OTHER_2"},          {P::other3, "OTHER_3"},          {P::other4, "OTHER_4"},
                    {P::faxPrivate, "FAX_PRIVATE"},  {P::faxBusiness, "FAX_BUSINESS"}, {P::faxOther, "FAX_OTHER"},
                    {P::isdn, "ISDN"},               {P::pager, "PAGER"},             {P::main, "MAIN"},
                    {P::mobile, "MOBILE"},           {P::mobile2, "MOBILE_2"},        {P::company, "COMPANY"},
                    {P::car, "CAR"},                 {P::assistant, "ASSISTANT"},     {P::radio, "RADIO"},
                    {P::telex, "TELEX"},             {P::textphone, "TEXTPHONE"},     {P::callback, "CALLBACK"},
                    {P::intern, "INTERN"}});
    expectCases<ProvisionSettingModelSettingType>({{ProvisionSettingModelSettingType::setting, "Setting"},
                                                   {ProvisionSettingModelSettingType::hotkey, "Hotkey"},
                                                   {ProvisionSettingModelSettingType::connector, "Connector"}});
    expectCases<ProvisionSettingModelValueType>({{ProvisionSettingModelValueType::string, "String"},
                                                 {ProvisionSettingModelValueType::integer, "Integer"},
                                                 {ProvisionSettingModelValueType::boolean, "Boolean"}});
    // The strings keep inner capitals that the enumerator names lack, such as iosfileprovider and
    // "iOSFileProvider". They therefore cannot be produced from the names by changing case and
    // have to be written out.
    expectCases<T>({{T::android, "Android"},
                    {T::iosapp, "iOSApp"},
                    {T::iosvoip, "iOSVoIP"},
                    {T::ioswatch, "iOSWatch"},
                    {T::iosfileprovider, "iOSFileProvider"},
                    {T::ioscomplication, "iOSComplication"}});
    // The two groups are not symmetrical: mobile has a global case and telephone has none.
    expectCases<O>({{O::telephonesip, "TelephoneSip"},
                    {O::telephonesection, "TelephoneSection"},
                    {O::telephonecustomer, "TelephoneCustomer"},
                    {O::mobilesip, "MobileSip"},
                    {O::mobilesection, "MobileSection"},
                    {O::mobilecustomer, "MobileCustomer"},
                    {O::mobileglobal, "MobileGlobal"}});
    expectCases<SipDeviceModel>({{SipDeviceModel::phonea, "PhoneA"},
                                 {SipDeviceModel::phoneb, "PhoneB"},
                                 {SipDeviceModel::phonec, "PhoneC"},
                                 {SipDeviceModel::phoned, "PhoneD"}});
}

TEST(Enumerations, OnlyTheExactRawStringConverts) {
    // The inputs are wrong case, a space at either end, empty text, an unlisted name, a number and
    // an embedded NUL. The explicit length 7 in the last one keeps the NUL in the view; built from
    // the pointer alone it would stop at six characters, equal "PhoneA" and convert.
    for (const std::string_view text : std::initializer_list<std::string_view>{"phonea", "PHONEA", "PhoneA ", " PhoneA", "", "PhoneE", "0", "phoneA", std::string_view("PhoneA\0", 7)}) {
        EXPECT_EQ(fromRawValue<SipDeviceModel>(text), std::nullopt) << text;
    }
    // The same text belongs to each enumeration on its own terms.
    EXPECT_EQ(fromRawValue<CallHistoryStatusModel>("Unknown"), CallHistoryStatusModel::unknown);
    // The same word in another case is refused for this type although LineStatus accepts it, so a
    // lookup must use the table of the requested type and not a shared one.
    EXPECT_EQ(fromRawValue<CallHistoryStatusModel>("UNKNOWN"), std::nullopt);
    EXPECT_EQ(fromRawValue<LineStatus>("UNKNOWN"), LineStatus::unknown);
    EXPECT_EQ(fromRawValue<PhoneBookNumberTypeModel>("UNKNOWN"), PhoneBookNumberTypeModel::unknown);
    EXPECT_EQ(fromRawValue<CallHistoryRequestTypeFilter>("Private_Call"), CallHistoryRequestTypeFilter::privateCall);
    // A string that is valid for the filter must not leak into the status, even though the two
    // types have most of their strings in common.
    EXPECT_EQ(fromRawValue<CallHistoryStatusModel>("Private_Call"), std::nullopt);
    // The raw string is "BUSINESS_2". Text that resembles the enumerator's name, here and in the
    // "iosvoip" line, does not convert.
    EXPECT_EQ(fromRawValue<PhoneBookNumberTypeModel>("BUSINESS2"), std::nullopt);
    EXPECT_EQ(fromRawValue<PushTokenTypeModel>("iosvoip"), std::nullopt);
    // Only the mobile group has a global case, so a name put together by analogy has to be
    // refused.
    EXPECT_EQ(fromRawValue<QuickDiallingOrigin>("TelephoneGlobal"), std::nullopt);
}

TEST(Enumerations, ValueOutsideTheCasesHasNoRawStringAndDoesNotEncode) {
    // A cast can put a number into the enumeration that no case has. The answer is then empty
    // text, and the lookup has to hold at both ends: 4 matches none of the four devices, and -1
    // would be a negative index into a table.
    EXPECT_TRUE(rawValue(static_cast<SipDeviceModel>(4)).empty());
    EXPECT_TRUE(rawValue(static_cast<PhoneBookNumberTypeModel>(-1)).empty());

    // A record never writes such a value as an empty or numeric string.
    const auto encoded = encode(SipMobileUpdateReadableNameResponseDTO{
        .device = static_cast<SipDeviceModel>(9), .readableName = "Desk"});
    // An ASSERT, because error() is read next and a successful result has none to read.
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().kind, CodingErrorKind::invalidValue);
    // The path holds a single name because device sits directly in the encoded record and not
    // inside a nested one.
    EXPECT_EQ(encoded.error().codingPath, std::vector<std::string>{"device"});
}

}  // namespace
}  // namespace velisto
