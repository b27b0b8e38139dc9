// Opens the library's PCIe XDMA link on simulated XDMA cards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/log.h"
#include "links/pciex/pciex_link.h"
#include "sim/core/sim_platform.h"
#include "sim/links/xdma/xdma_card.h"
#include "support/capture.h"

namespace pciex_test {

// Gives the link tests one simulated platform, one card and one device to work with. A test adds a
// card, opens it by its text and then reads the captured start-up output in log, which each open
// replaces. The platform is declared before the card, so it is destroyed after it.
inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class Pciex : public ::testing::Test {
protected:
    sim::PlatformScope scope;
    std::unique_ptr<sim::xdma::XdmaCard> card;
    tamlo_device *dev = nullptr;
    std::string log;

    sim::xdma::XdmaCard &add_card(sim::xdma::CardConfig cfg) {
        card = std::make_unique<sim::xdma::XdmaCard>(*scope, std::move(cfg));
        return *card;
    }
    tamlo_device *open(const char *text) {
        tamlo::test::StdoutCapture cap;
        tamlo_device *d = tamlo_open_device(text);
        log = cap.text();
        return d;
    }
    // Adds a card and opens it, asserting success.
    void open_card(sim::xdma::CardConfig cfg, const char *text = "pciex:0") {
        add_card(std::move(cfg));
        dev = open(text);
        ASSERT_NE(dev, nullptr) << log;
    }
    transport_handle *th() { return dev->transport; }
    pciex_handle *handle() { return static_cast<pciex_handle *>(dev->transport->priv); }
    // Runs before the members are destroyed, so a device left open is closed while its card still
    // exists. The log level is restored because a test may lower it, and others depend on the
    // printed lines.
    void TearDown() override {
        if (dev != nullptr) tamlo_close_device(dev);
        dev = nullptr;
        tamlo_set_log_level(LOG_INFO);
    }
};

}  // namespace pciex_test
