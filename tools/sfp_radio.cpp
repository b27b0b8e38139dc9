// Runs the simulated SFP radio on one loopback address until SIGINT or SIGTERM.
// Usage: tamlo_sfp_radio ADDRESS [CHANNELS]   (ADDRESS in 127.0.0.0/8; CHANNELS 2, 4, 8 or 16)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <unistd.h>

#include "sim/links/sfp/sfp_radio.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

bool is_loopback(const char *address) {
    in_addr a{};
    return inet_pton(AF_INET, address, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s ADDRESS [CHANNELS]\n", argv[0]);
        return 2;
    }
    // The simulated radio serves this machine only.
    if (!is_loopback(argv[1])) {
        std::fprintf(stderr, "%s: %s is not a loopback address (127.0.0.0/8)\n", argv[0], argv[1]);
        return 2;
    }
    sim::SfpRadio::Options options;
    options.record_tx_packets = false;  // a long run must not grow without bound
    if (argc == 3) {
        const long channels = std::strtol(argv[2], nullptr, 10);
        if (channels != 2 && channels != 4 && channels != 8 && channels != 16) {
            std::fprintf(stderr, "%s: CHANNELS must be 2, 4, 8 or 16\n", argv[0]);
            return 2;
        }
        options.channels = static_cast<uint32_t>(channels);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    sim::SfpRadio radio(argv[1], options);
    std::string error;
    if (!radio.start(&error)) {
        std::fprintf(stderr, "%s: cannot listen: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("simulated SFP radio: %u channels on %s, ports 1024 1025 1026\n", options.channels, argv[1]);
    std::fflush(stdout);
    while (!stop_requested) ::usleep(100 * 1000);
    radio.stop();
    std::printf("simulated SFP radio on %s stopped\n", argv[1]);
    return 0;
}
