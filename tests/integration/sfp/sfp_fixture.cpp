/*
 * Gives an SFP test a simulated radio and a device opened on it. start_radio comes first, since it
 * fills address_, which open then puts into the device string. The destructor takes the two down
 * in reverse order, device before radio. The free functions build expected command bytes and
 * search captured output.
 */
#include "sfp_fixture.h"

#include <functional>

namespace tamlo::test {

SfpTest::~SfpTest() {
    if (device_ != nullptr) tamlo_close_device(device_);
    radio_.reset();
    // The limit lives outside the fixture, so a value set by one test would otherwise last into
    // the next.
    sfp::override_wait_limit_ms(0);
}

void SfpTest::start_radio(sim::SfpRadio::Options options) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    constexpr unsigned kAddresses = 9 * 254;
    const unsigned first = static_cast<unsigned>(std::hash<std::string>{}(name) % kAddresses);
    std::string error;
    // Another test running at the same time may hold the first choice: take the next free one.
    for (unsigned i = 0; i < kAddresses; ++i) {
        const unsigned n = (first + i) % kAddresses;
        address_ = "127.0." + std::to_string(1 + n / 254) + "." + std::to_string(1 + n % 254);
        radio_ = std::make_unique<sim::SfpRadio>(address_, options);
        if (radio_->start(&error)) return;
    }
    FAIL() << "no free loopback address: " << error;
}

// A test that closes the device itself must set device_ to nullptr, or the destructor closes it a
// second time.
tamlo_device *SfpTest::open(const std::string &extra) {
    device_ = tamlo_open_device(("sfp:" + address_ + extra).c_str());
    return device_;
}

std::vector<uint8_t> command_bytes(uint8_t cmd, uint8_t set, uint8_t chip, uint64_t value) {
    std::vector<uint8_t> b = {0xEF, 0xBE, 0xAD, 0xDE, cmd, set, chip, 0};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return b;
}

std::vector<uint8_t> bytes_of(const sim::SfpRadio::Command &c) { return {c.bytes.begin(), c.bytes.end()}; }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    // The search resumes behind the whole match, so overlapping matches count once. part must not
    // be empty, or the search would never advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace tamlo::test
