// A simulated SFP radio on a loopback address of this test's own, and the device opened on it.
// Sleeps of the library run on the virtual clock; socket waits are real, bounded by a short limit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "links/sfp/sfp_handle.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/sfp/sfp_radio.h"
#include "tamlo/tamlo_api.h"

namespace tamlo::test {

class SfpTest : public ::testing::Test {
protected:
    ~SfpTest() override;

    // Starts the radio on a free address in 127.0.1.1-127.0.9.254, derived from the test's name.
    void start_radio(sim::SfpRadio::Options options = {});
    // Opens "sfp:<address><extra>"; nullptr when the open fails.
    tamlo_device *open(const std::string &extra = "");
    transport_handle *th() { return device_->transport; }
    sfp::sfp_handle *handle() { return sfp::handle_of(th()); }

    sim::PlatformScope platform_;
    std::unique_ptr<sim::SfpRadio> radio_;
    std::string address_;
    tamlo_device *device_ = nullptr;
};

// The 16 bytes of a cmd_header, written out from the layout.
std::vector<uint8_t> command_bytes(uint8_t cmd, uint8_t set, uint8_t chip, uint64_t value);
std::vector<uint8_t> bytes_of(const sim::SfpRadio::Command &c);
bool contains(const std::string &text, const std::string &part);
size_t count_of(const std::string &text, const std::string &part);

}  // namespace tamlo::test
