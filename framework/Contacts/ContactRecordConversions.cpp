/*
 * Converts velisto records into the contact objects Kurzwahl, VelistoFavorit and Participant, and
 * a VelistoFavorit back into a request record. Both makeFavorit overloads go through favoritFrom,
 * which copies texts and numbers and translates number types with label; phoneBookPrivateRequest
 * takes the opposite path with phoneBookNumberType. An entry's numeric id travels as decimal text
 * in the favourite's identifier, and phoneBookEntryId reads such text back. A new text field or
 * number type therefore has to be added in both directions.
 */
#include "framework/Contacts/ContactRecordConversions.h"

#include <charconv>

namespace framework {

using velisto::PhoneBookNumberTypeModel;

Kurzwahl::Ptr makeKurzwahl(const velisto::QuickDiallingResponseDTO& record) {
    // The model is filled by position, so this order must follow the member order of
    // LocalSerializationModel; two neighbours of one type could change places without a compile
    // error.
    return Kurzwahl::make(Kurzwahl::LocalSerializationModel{record.buttonId, record.caption, record.estimatedFullNumber,
                                                            record.phoneNumber, record.internal, record.diallingNow,
                                                            record.estimatedEmail, record.imAddress});
}

// Except for unknown, each type gets a raw label of its own, so phoneBookNumberType can undo the
// translation: faxBusiness becomes faxWork here and faxBusiness again there. A type added to this
// switch alone would come back as unknown.
VelistoHandleLabel label(PhoneBookNumberTypeModel type) {
    switch (type) {
        case PhoneBookNumberTypeModel::unknown: return VelistoHandleLabel::unknown();
        case PhoneBookNumberTypeModel::business: return VelistoHandleLabel::simple(RawLabel::work);
        case PhoneBookNumberTypeModel::business2: return VelistoHandleLabel::simple(RawLabel::work2);
        case PhoneBookNumberTypeModel::private_: return VelistoHandleLabel::simple(RawLabel::privat);
        case PhoneBookNumberTypeModel::private2: return VelistoHandleLabel::simple(RawLabel::privat2);
        case PhoneBookNumberTypeModel::other: return VelistoHandleLabel::simple(RawLabel::other);
        case PhoneBookNumberTypeModel::other2: return VelistoHandleLabel::simple(RawLabel::other2);
        case PhoneBookNumberTypeModel::other3: return VelistoHandleLabel::simple(RawLabel::other3);
        case PhoneBookNumberTypeModel::other4: return VelistoHandleLabel::simple(RawLabel::other4);
        case PhoneBookNumberTypeModel::faxPrivate: return VelistoHandleLabel::simple(RawLabel::faxPrivate);
        case PhoneBookNumberTypeModel::faxBusiness: return VelistoHandleLabel::simple(RawLabel::faxWork);
        case PhoneBookNumberTypeModel::faxOther: return VelistoHandleLabel::simple(RawLabel::faxOther);
        case PhoneBookNumberTypeModel::isdn: return VelistoHandleLabel::simple(RawLabel::isdn);
        case PhoneBookNumberTypeModel::pager: return VelistoHandleLabel::simple(RawLabel::pager);
        case PhoneBookNumberTypeModel::main: return VelistoHandleLabel::simple(RawLabel::main);
        case PhoneBookNumberTypeModel::mobile: return VelistoHandleLabel::simple(RawLabel::mobile);
        case PhoneBookNumberTypeModel::mobile2: return VelistoHandleLabel::simple(RawLabel::mobile2);
        case PhoneBookNumberTypeModel::company: return VelistoHandleLabel::simple(RawLabel::company);
        case PhoneBookNumberTypeModel::car: return VelistoHandleLabel::simple(RawLabel::auto_);
        case PhoneBookNumberTypeModel::assistant: return VelistoHandleLabel::simple(RawLabel::assistenz);
        case PhoneBookNumberTypeModel::radio: return VelistoHandleLabel::simple(RawLabel::radio);
        case PhoneBookNumberTypeModel::telex: return VelistoHandleLabel::simple(RawLabel::telex);
        case PhoneBookNumberTypeModel::textphone: return VelistoHandleLabel::simple(RawLabel::textphone);
        case PhoneBookNumberTypeModel::callback: return VelistoHandleLabel::simple(RawLabel::callback);
        case PhoneBookNumberTypeModel::intern: return VelistoHandleLabel::simple(RawLabel::intern);
    }
    // Reached only by a value outside the listed enumerators, for instance a number cast to the
    // type. The switch has no default, so compilers that check enum switches can report an
    // enumerator left out.
    return VelistoHandleLabel::unknown();
}

PhoneBookNumberTypeModel phoneBookNumberType(const VelistoHandleLabel& label) {
    const auto raw = label.simpleLabel();
    if (!raw) return PhoneBookNumberTypeModel::unknown;
    switch (*raw) {
        case RawLabel::work: return PhoneBookNumberTypeModel::business;
        case RawLabel::work2: return PhoneBookNumberTypeModel::business2;
        case RawLabel::privat: return PhoneBookNumberTypeModel::private_;
        case RawLabel::privat2: return PhoneBookNumberTypeModel::private2;
        case RawLabel::other: return PhoneBookNumberTypeModel::other;
        case RawLabel::other2: return PhoneBookNumberTypeModel::other2;
        case RawLabel::other3: return PhoneBookNumberTypeModel::other3;
        case RawLabel::other4: return PhoneBookNumberTypeModel::other4;
        case RawLabel::faxPrivate: return PhoneBookNumberTypeModel::faxPrivate;
        case RawLabel::faxWork: return PhoneBookNumberTypeModel::faxBusiness;
        case RawLabel::faxOther: return PhoneBookNumberTypeModel::faxOther;
        case RawLabel::isdn: return PhoneBookNumberTypeModel::isdn;
        case RawLabel::pager: return PhoneBookNumberTypeModel::pager;
        case RawLabel::mobile: return PhoneBookNumberTypeModel::mobile;
        case RawLabel::mobile2: return PhoneBookNumberTypeModel::mobile2;
        case RawLabel::company: return PhoneBookNumberTypeModel::company;
        case RawLabel::auto_: return PhoneBookNumberTypeModel::car;
        case RawLabel::assistenz: return PhoneBookNumberTypeModel::assistant;
        case RawLabel::radio: return PhoneBookNumberTypeModel::radio;
        case RawLabel::telex: return PhoneBookNumberTypeModel::telex;
        case RawLabel::textphone: return PhoneBookNumberTypeModel::textphone;
        case RawLabel::callback: return PhoneBookNumberTypeModel::callback;
        case RawLabel::intern: return PhoneBookNumberTypeModel::intern;
        case RawLabel::main: return PhoneBookNumberTypeModel::main;
        // These labels have no number type in the phone book. A number that makeParticipant labels
        // external or display would lose its label here, while intern is kept.
        case RawLabel::standard:
        case RawLabel::display:
        case RawLabel::external: return PhoneBookNumberTypeModel::unknown;
    }
    return PhoneBookNumberTypeModel::unknown;
}

namespace {

// The fields both phone books share (the global one has no e-mail: it stays
// the empty text); `numbers` carry number, type and flag.
template <class Entry>
VelistoFavorit::Ptr favoritFrom(const Entry& entry, std::string_view email) {
    using Field = VelistoFavorit::Field;
    // The id 42 becomes the text "42", the form that phoneBookEntryId accepts.
    auto favorit = VelistoFavorit::make(std::to_string(entry.id));
    favorit->art = VelistoFavorit::Art::favorit;
    // The texts are gathered by Field index and handed over in one call. Each field that
    // phoneBookPrivateRequest reads is set here, even to an empty text, because that function
    // builds no request when a text is absent.
    VelistoFavorit::Texts texts;
    texts[static_cast<std::size_t>(Field::firstName)] = entry.firstName;
    texts[static_cast<std::size_t>(Field::lastName)] = entry.lastName;
    texts[static_cast<std::size_t>(Field::displayAs)] = entry.displayAs;
    texts[static_cast<std::size_t>(Field::company)] = entry.company;
    texts[static_cast<std::size_t>(Field::address1)] = entry.address1;
    texts[static_cast<std::size_t>(Field::address2)] = entry.address2;
    texts[static_cast<std::size_t>(Field::postalCode)] = entry.postalCode;
    texts[static_cast<std::size_t>(Field::city)] = entry.city;
    texts[static_cast<std::size_t>(Field::notes)] = entry.notes;
    texts[static_cast<std::size_t>(Field::email)] = email;
    texts[static_cast<std::size_t>(Field::imContact)] = entry.imContact;
    favorit->setTexts(texts);
    for (const auto& number : entry.phoneNumbers) {
        auto phone = PhoneNumber::phone(number.number, label(number.type));
        // The flag is set apart from number and label, and phoneBookPrivateRequest copies it back;
        // without this line the entry's default number would be forgotten on the round trip.
        phone->isDefault = number.defaultNumber;
        favorit->telefonnummern.push_back(std::move(phone));
    }
    return favorit;
}

}  // namespace

VelistoFavorit::Ptr makeFavorit(const velisto::PhoneBookPrivateResponseDTO& entry) {
    auto favorit = favoritFrom(entry, entry.email);
    favorit->fillNameComponents();
    return favorit;
}

VelistoFavorit::Ptr makeFavorit(const velisto::PhoneBookGlobalResponseDTO& entry) {
    auto favorit = favoritFrom(entry, std::string_view());
    // The company's phone book is only read, and a search lists tens of
    // thousands of its entries.
    favorit->packNumbers();
    favorit->fillNameComponents();
    return favorit;
}

// Builds the request from the favourite's current texts and numbers, or returns nothing when a
// text is absent, so that a missing text is not passed off as an empty one.
std::optional<velisto::PhoneBookPrivateRequestDTO> phoneBookPrivateRequest(const VelistoFavorit& f) {
    using Field = VelistoFavorit::Field;
    const auto texts = f.texts();
    // Checks every slot before any is read, since the field helper below dereferences without
    // asking. An empty string passes.
    for (const auto& text : texts) {
        if (!text) return std::nullopt;
    }
    const auto field = [&](Field which) { return std::string(*texts[static_cast<std::size_t>(which)]); };
    velisto::PhoneBookPrivateRequestDTO request;
    request.address1 = field(Field::address1);
    request.address2 = field(Field::address2);
    request.city = field(Field::city);
    request.company = field(Field::company);
    request.displayAs = field(Field::displayAs);
    request.email = field(Field::email);
    request.firstName = field(Field::firstName);
    request.imContact = field(Field::imContact);
    request.lastName = field(Field::lastName);
    request.notes = field(Field::notes);
    request.postalCode = field(Field::postalCode);
    for (const auto& number : f.phoneNumbers()) {
        // Filled by position: default flag, number text, type. A label without a counterpart, such
        // as standard, enters the request as unknown.
        request.phoneNumbers.push_back({number->isDefault, number->handle, phoneBookNumberType(number->label)});
    }
    return request;
}

// Accepts an identifier only if the whole text is one decimal number that fits a signed 64-bit
// integer. "42" gives 42 and "-7" gives -7, while an empty text, "+42", " 42" and
// "9223372036854775808" give nothing.
std::optional<std::int64_t> phoneBookEntryId(const VelistoFavorit& favorit) {
    const std::string id = favorit.uniqueIdentifier();
    std::int64_t value = 0;
    const char* end = id.data() + id.size();
    const auto [stop, error] = std::from_chars(id.data(), end, value);
    // The comparison with end catches trailing characters: for "42a" from_chars succeeds with 42
    // but stops at the letter.
    if (id.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

Participant::Ptr makeParticipant(const velisto::ParticipantResponseDTO& entry) {
    std::vector<PhoneNumber::Ptr> numbers;
    for (const auto& number : entry.numbers) {
        // The start value also serves a type outside the three cases, which is then labelled
        // display.
        RawLabel raw = RawLabel::display;
        switch (number.type) {
            case velisto::ParticipantNumberType::internal: raw = RawLabel::intern; break;
            case velisto::ParticipantNumberType::external: raw = RawLabel::external; break;
            case velisto::ParticipantNumberType::display: raw = RawLabel::display; break;
        }
        numbers.push_back(PhoneNumber::phone(number.number, VelistoHandleLabel::simple(raw)));
    }
    // The setting is read once, at creation, and decides which name leads in the joined text.
    // First name Ann and last name Lee give "LeeAnn" under familyName and "AnnLee" under any other
    // order.
    const bool familyFirst = ContactSort::sortOrder() == ContactSort::Order::familyName;
    auto participant = Participant::make(entry.id, std::move(numbers),
                                         familyFirst ? entry.lastName + entry.firstName : entry.firstName + entry.lastName);
    // A participant without a chat address is not messageable.
    std::optional<std::string_view> chat;
    if (!entry.imAddress.empty()) chat = entry.imAddress;
    // The texts go by position: first name, last name, e-mail, chat. The first three are handed
    // over even when empty.
    participant->setTexts({entry.firstName, entry.lastName, entry.email, chat});
    return participant;
}

}  // namespace framework
