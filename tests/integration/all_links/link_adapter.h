// One simulated device per link, behind a common face, so that a single suite can run the public
// calls over every link and compare what each link does with what its model produced or took in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace all_links {

// Receive frame length every adapter opens with, so that cases can ask for whole frames.
constexpr uint32_t kFrame = 1024;

// One transmit packet as the model took it in.
struct SeenPacket {
    uint8_t port;
    uint32_t nsamples;
    uint8_t last_fragment;
    uint64_t timestamp;
};

struct SeenTransmit {
    std::vector<SeenPacket> packets;                  // in arrival order
    std::map<unsigned, std::vector<int16_t>> samples;  // per port: I, Q, I, Q ... (padding dropped)
    std::vector<std::string> errors;                  // what the model found wrong
};

class LinkAdapter {
public:
    virtual ~LinkAdapter() = default;

    // Stands up a fresh simulated device (a previous one goes first), with a fresh signal.
    virtual void stand_up() = 0;
    // The open string for the device, with `options` (",name:value...") appended.
    virtual std::string open_string(const std::string &options) const = 0;
    virtual uint16_t expected_nchips() const = 0;
    virtual uint16_t expected_nsubdev() const { return 1; }
    // How far an LO read back may lie from the one set (a real synthesizer's step), in Hz.
    virtual uint64_t lo_tolerance_hz() const { return 0; }
    // One Rx LO serves every chip (a set on one chip retunes them all).
    virtual bool lo_shared_by_chips() const { return false; }
    // Why the link has no float sample format; nullptr when it has one.
    virtual const char *no_float_reason() const { return nullptr; }

    // Called before each receive of `n` samples on `mask`: a model that plays out what it was
    // given is given the samples here.
    virtual void before_receive(uint32_t mask, uint32_t n) {
        (void)mask;
        (void)n;
    }
    // The sample the model sends on `channel` at `timestamp` (a sample count).
    virtual void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const = 0;

    // What the model took in from transmits since stand-up; waits (bounded) until `n` samples
    // per channel of `mask` have arrived where the link's transport is asynchronous.
    virtual SeenTransmit transmitted(uint32_t mask, uint32_t n) = 0;

    // Notes what the process holds now; `released` then says whether that is all it holds.
    virtual void note_resources() = 0;
    virtual ::testing::AssertionResult released() = 0;
};

// "sfp", "pciex", "usb3" or "pcies"; "pciex730" and "pcies730" are the two PCIe links on a
// simulated Q730 card, "pciex3900" and "pcies3900" on a running HVL3900 card, whose boards run
// inside the library.
std::unique_ptr<LinkAdapter> make_adapter(const std::string &link);

// TAMLO_META_V2 packets (64-byte header, int16 I, Q payload padded to 16 samples) written one
// after another, walked from the documented layout into `into`.
void walk_packets(const std::vector<uint8_t> &bytes, SeenTransmit &into);

}  // namespace all_links
