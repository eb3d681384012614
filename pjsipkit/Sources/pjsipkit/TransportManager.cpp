/*
 * Tracks the engine's transports and holds a counted reference on those that connected. State
 * reports come in through onTransportState() and reach registerTransport(), which lets handleNew()
 * tell the delegate and take the reference, gives it back on shutdown and drops the entry on
 * destroy. resetAll() shuts down what is listed and releases the references still held. mutex_
 * guards the list, and each entry records whether its reference is still owed.
 */
#include <pjsipkit/TransportManager.h>

#include <pjsipkit/SIPLogger.h>

#include <algorithm>
#include <cstdio>

namespace sip {

namespace {
SIPLogger& log() { return SIPLogger::shared(); }
constexpr const char* kRegister = "register(tp:state:)";
constexpr const char* kHandleNew = "handleNew(transport:)";
constexpr const char* kResetAll = "resetAll()";
}  // namespace

TransportManager::TransportManager(std::weak_ptr<TransportManagerDelegate> delegate) : delegate_(std::move(delegate)) {}

std::string TransportManager::render(const StackTransport* transport) {
    // "0x", sixteen digits and the closing zero need 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(transport)));
    return text;
}

const char* TransportManager::stateName(State state) {
    switch (state) {
        case State::connected: return "connected";
        case State::disconencted: return "disconencted";
        case State::shutdown: return "shutdown";
        case State::destroy: return "destroy";
    }
    // Reached just by a value that matches none of the enumerators.
    return "";
}

// From "x[a:b:c:d]:5061" the host is "a:b:c:d" and the prefix "a:b". The address is not validated,
// merely cut at brackets and colons.
std::optional<TransportManager::Nat64> TransportManager::nat64FromInfo(const std::string& info) {
    // Last piece after "[", then its first piece before "]".
    std::string host = info.substr(info.rfind('[') == std::string::npos ? 0 : info.rfind('[') + 1);
    host = host.substr(0, host.find(']'));
    // An unchanged text had no brackets, which is taken to mean that it is not an IPv6 address.
    if (host == info) return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = host.find(':', from);
        // The last piece is stored before the loop ends, and empty pieces are kept, so "a::b:c"
        // gives "a", "", "b" and "c".
        pieces.push_back(host.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    std::string prefix;
    // The last two groups, 32 bits in all, are where an embedded IPv4 address sits, so the prefix
    // is what comes before them: "a::b:c" gives "a:". With fewer than three pieces it stays empty.
    if (pieces.size() >= 3) {
        for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
            if (i) prefix += ':';
            prefix += pieces[i];
        }
    }
    return Nat64{host, prefix};
}

void TransportManager::onTransportState(std::int32_t, const std::shared_ptr<StackTransport>& transport, int state) {
    // Filters null transports and numbers outside 0 to 3 before the cast, so registerTransport()
    // can use tp without a check. The port is ignored.
    if (!transport || state < 0 || state > 3) return;
    registerTransport(transport, static_cast<State>(state));
}

// Reads entries_ without locking, so the caller must hold mutex_.
std::string TransportManager::renderListLocked() const {
    std::string text = "[";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i) text += ", ";
        text += render(entries_[i].transport.get());
    }
    return text + "]";
}

void TransportManager::registerTransport(const std::shared_ptr<StackTransport>& tp, State state) {
    const std::string name = render(tp.get());
    log().info([&] { return std::string("state: ") + stateName(state) + " state " + name + " \xF0\x9F\x96\xA8"; },
               kRegister);
    std::string list;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.transport == tp; });
        switch (state) {
            case State::connected:
                // A repeated "connected" report finds the entry and does nothing; otherwise a
                // second reference would be taken and just one given back.
                if (found == entries_.end()) {
                    log().info([&] { return "Transport add " + name + " (TRSP)"; }, kRegister);
                    // Takes the reference that holdsReference = true records on the next line. The
                    // delegate is called from here with mutex_ held and before the transport is in
                    // the list.
                    handleNew(tp);
                    entries_.push_back(Entry{tp, true});
                    log().info([&] { return "Transport did add " + name + " (TRSP)"; }, kRegister);
                }
                break;
            // Changes nothing: the entry and its reference stay until a later report or
            // resetAll().
            case State::disconencted:
                break;
            case State::shutdown:
                if (found != entries_.end()) {
                    log().info([&] { return "Transport dec ref " + name + " (TRSP)"; }, kRegister);
                    // The flag makes sure the reference is given back once, even if shutdown is
                    // reported twice or resetAll() follows. The entry itself stays listed until
                    // destroy.
                    if (found->holdsReference) {
                        found->holdsReference = false;
                        tp->decRef();
                    }
                    log().info([&] { return "Transport  did dec ref " + name + " (TRSP)"; }, kRegister);
                }
                break;
            case State::destroy:
                if (found != entries_.end()) {
                    log().info([&] { return "Transport filter " + name + " (TRSP)"; }, kRegister);
                    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                                  [&](const Entry& e) { return e.transport == tp; }),
                                   entries_.end());
                    log().info([&] { return "Transport did filter " + name + " (TRSP)"; }, kRegister);
                }
                break;
        }
        // Rendered while the lock is held and logged after it is released, so the line shows the
        // list as this report left it.
        list = renderListLocked();
    }
    log().info([&] { return "tps " + list + " \xF0\x9F\x96\xA8"; }, kRegister);
}

void TransportManager::handleNew(const std::shared_ptr<StackTransport>& tp) {
    const std::optional<std::string> info = tp->info();
    const std::string length = std::to_string(tp->addrLen());
    // Without an info text the delegate is not told, but the reference is still taken, because the
    // caller records one on either path.
    if (!info) {
        log().info([&] { return "Created new Transport (lenght: " + length + "; ipv4==16,ipv6>=28)"; }, kHandleNew);
        tp->addRef();
        return;
    }
    log().info([&] { return "Created new Transport: " + *info + " (lenght: " + length + "; ipv4==16,ipv6>=28)"; },
               kHandleNew);
    // The delegate is held weakly and may be gone; it is then skipped and the transport is tracked
    // all the same.
    auto delegate = delegate_.lock();
    if (std::optional<Nat64> nat64 = nat64FromInfo(*info)) {
        log().info([&] { return "Created new Transport: ipv6 " + nat64->address + " nat64 prefix: " + nat64->prefix; },
                   kHandleNew);
        if (delegate) delegate->transportManagerDidCreateTransportWithInfo(*this, nat64->address, nat64->prefix);
    } else if (delegate) {
        delegate->transportManagerDidCreateTransport(*this);
    }
    tp->addRef();
}

// Holds mutex_ for the whole pass, so state reports from other threads wait until it is done.
void TransportManager::resetAll() {
    log().error([] { return "Will Reset Transport (RCH) \xF0\x9F\x96\xA8"; }, kResetAll);
    std::lock_guard lock(mutex_);
    // Just logs; the loop below then has nothing to go through.
    if (entries_.empty()) {
        log().error([] { return "No Transports to shut Down (RCH) \xF0\x9F\x96\xA8"; }, kResetAll);
    }
    // The list is emptied before the first shutdown, while the copies in taken keep the transport
    // objects alive through the loop. A transport that connects afterwards is treated as new.
    std::vector<Entry> taken = std::exchange(entries_, {});
    for (const Entry& entry : taken) {
        const std::string name = render(entry.transport.get());
        log().info([&] { return "Will reset " + name + " \xF0\x9F\x96\xA8"; }, kResetAll);
        log().info([&] { return "Transport shutdown and dec " + name + " (TRSP)"; }, kResetAll);
        // The status merely chooses the log line; the reference is released even when the shutdown
        // fails.
        const int status = entry.transport->shutdown();
        // A transport whose shutdown was reported already gave its reference back.
        if (entry.holdsReference) entry.transport->decRef();
        log().info([&] { return "Transport did shutdown and dec " + name + " (TRSP)"; }, kResetAll);
        if (status != 0) {
            log().error([] { return "pjsip_transport_shutdown() error. reset_transport_on_change (RCH) \xF0\x9F\x96\xA8"; },
                        kResetAll);
        } else {
            log().error(
                [] { return "pjsip_transport_shutdown(). reset_transport_on_change success (RCH) \xF0\x9F\x96\xA8"; },
                kResetAll);
        }
    }
    entries_.clear();
}

// Returns a copy that shares ownership, so the caller can go through it without the lock while the
// list changes. Holding it takes no counted reference in the engine.
std::vector<std::shared_ptr<StackTransport>> TransportManager::transports() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<StackTransport>> out;
    for (const Entry& e : entries_) out.push_back(e.transport);
    return out;
}

}  // namespace sip
