#pragma once
// The IP address survey: which addresses of the interface list are collected,
// and how a set of addresses becomes a token.

#include "InterfaceTable.h"

#include <pjsipkit/network/IPAddressInfo.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sip::netdetail {

struct AddressSets {
    std::set<std::string> v4;
    std::set<std::string> v6;
};

// Keeps the addresses of every interface but loopback, each text cut before its first
// "%" (the zone of a scoped IPv6 address), once per family.
AddressSets collectAddresses(const std::vector<AddressEntry>& entries);

// First 12 lower-case hex digits of the SHA-256 of the sorted texts joined
// without separator.
std::string addressFingerprint(const std::set<std::string>& texts);

IPAddressInfo ipAddressInfoFromSets(const AddressSets& sets);

// The whole survey over a read interface list (none: the list could not be
// read), with its log lines when there was a list.
IPAddressInfo surveyAddresses(const std::optional<InterfaceTable>& table);

// A set of texts in its standard textual form: ["a", "b"].
std::string describeSet(const std::set<std::string>& texts);

}  // namespace sip::netdetail
