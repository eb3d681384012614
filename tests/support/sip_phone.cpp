// A second SIP phone for media tests, in a process of its own: registers a
// user at a SIP proxy over TCP, answers every call, plays a WAV file as its
// microphone and records what it hears into another WAV file. Prints
// "REGISTERED" once registered and "CONNECTED" when a call's media runs;
// ends its calls and exits cleanly on SIGTERM (so the recording is closed).
//
//   test_sip_phone --user 201 --proxy 127.0.0.1:5060 --play in.wav --record out.wav --folder DIR

#include <linphone/core.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// Set by the signal handler and polled by the loop in main(), so that the calls are ended and the
// recording closed in ordinary code; inside a signal handler hardly any library call is allowed.
std::atomic<bool> stopping{false};

void onSignal(int) { stopping = true; }

// Runs inside linphone_core_iterate(), on the main thread. The streams can reach the running state
// again after a change within the call, so one call may print its line more than once.
void onCallState(LinphoneCore*, LinphoneCall* call, LinphoneCallState state, const char*) {
    if (state == LinphoneCallIncomingReceived) {
        linphone_call_accept(call);
    } else if (state == LinphoneCallStreamsRunning) {
        std::printf("CONNECTED\n");
        // Standard output into a pipe or file is block-buffered; without the flush a test waiting
        // for this line would not see it in time.
        std::fflush(stdout);
    }
}

void onRegistration(LinphoneCore*, LinphoneProxyConfig*, LinphoneRegistrationState state, const char*) {
    if (state == LinphoneRegistrationOk) {
        std::printf("REGISTERED\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    // Takes the arguments in pairs, and the last of a repeated name wins. A name at the end
    // without a value is dropped: with "--user 201 --proxy" argc is 4, the loop ends at i = 3, and
    // --proxy is reported as missing below.
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* needed : {"--user", "--proxy", "--play", "--record", "--folder"}) {
        if (!args.count(needed)) {
            std::fprintf(stderr, "missing %s\n", needed);
            return 2;
        }
    }
    // Installed before the core exists: a signal during the setup is remembered, and the main loop
    // is then skipped in favour of the orderly shutdown.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    LinphoneFactory* factory = linphone_factory_get();
    const std::string folder = args["--folder"];
    const std::string config = folder + "/phone.rc";
    LinphoneCore* core = linphone_factory_create_core_3(factory, config.c_str(), nullptr, nullptr);
    if (!core) return 3;
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_call_state_changed(cbs, &onCallState);
    linphone_core_cbs_set_registration_state_changed(cbs, &onRegistration);
    linphone_core_add_callbacks(core, cbs);
    // The core holds its own reference from linphone_core_add_callbacks() on, so this one is given
    // back.
    linphone_core_cbs_unref(cbs);

    linphone_config_set_string(linphone_core_get_config(core), "storage", "uri", "null");
    linphone_core_enable_video_capture(core, FALSE);
    linphone_core_enable_video_display(core, FALSE);
    // Files stand in for the sound card, so the phone also runs on a machine without audio
    // devices.
    linphone_core_set_use_files(core, TRUE);
    linphone_core_set_play_file(core, args["--play"].c_str());
    linphone_core_set_record_file(core, args["--record"].c_str());
    linphone_core_set_ring(core, nullptr);
    linphone_core_set_ringback(core, nullptr);
    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    // Leaves TCP as the transport, matching transport=tcp in the server address below. The random
    // local port lets several phones run on one machine.
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);
    // -1 lets the system choose the RTP port, for the same reason.
    linphone_core_set_audio_port(core, -1);
    if (linphone_core_start(core) != 0) return 4;
    // The core does not register while it believes the network is down; this tells it outright.
    linphone_core_set_network_reachable(core, TRUE);

    // Only PCMU: the recording is analysed as plain 8 kHz audio.
    bctbx_list_t* payloads = linphone_core_get_audio_payload_types(core);
    for (const bctbx_list_t* it = payloads; it; it = bctbx_list_next(it)) {
        auto* payload = static_cast<LinphonePayloadType*>(bctbx_list_get_data(it));
        linphone_payload_type_enable(payload, std::strcmp(linphone_payload_type_get_mime_type(payload), "PCMU") == 0);
    }
    bctbx_list_free_with_data(payloads, reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));

    const std::string user = args["--user"];
    const std::string proxy = args["--proxy"];
    const std::string port = proxy.substr(proxy.find(':') + 1);
    LinphoneAccountParams* params = linphone_core_create_account_params(core);
    LinphoneAddress* identity = linphone_factory_create_address(factory, ("sip:" + user + "@localhost").c_str());
    linphone_account_params_set_identity_address(params, identity);
    // Takes just the port from --proxy; the host is fixed, so 5060 gives
    // "sip:localhost:5060;transport=tcp".
    LinphoneAddress* server = linphone_factory_create_address(factory, ("sip:localhost:" + port + ";transport=tcp").c_str());
    linphone_account_params_set_server_address(params, server);
    linphone_account_params_set_register_enabled(params, TRUE);
    LinphoneAccount* account = linphone_core_create_account(core, params);
    linphone_core_add_account(core, account);
    linphone_core_set_default_account(core, account);
    linphone_address_unref(identity);
    linphone_address_unref(server);
    linphone_account_params_unref(params);

    // The core does its work, callbacks included, inside linphone_core_iterate(). A longer pause
    // here would delay registration and the answering of calls.
    while (!stopping) {
        linphone_core_iterate(core);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    linphone_core_terminate_all_calls(core);
    // Ending a call needs further turns of the core to send the message and close the streams. 100
    // turns of 5 ms give it about half a second before the core is stopped.
    for (int i = 0; i < 100; ++i) {
        linphone_core_iterate(core);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    linphone_account_unref(account);
    linphone_core_stop(core);
    linphone_core_unref(core);
    return 0;
}
