/*
 * Installs two free functions as the driver's SPI and reset-pin hooks, which reach the live
 * instance through one file-wide pointer. The constructor sets that pointer before the hooks, and
 * the destructor clears it after removing them. A transfer either returns an injected code or is
 * clocked into the model, while pin changes are logged with the virtual time.
 */
#include "support/ad9361_wire.h"

#include "ad9361/ad9361.h"

namespace tamlo::test {

namespace {
Ad9361Wire *g_wire = nullptr;

int spi_hook(ad9361::ad9361_spi_dev *spi, const uint8_t *out, uint8_t m, uint8_t *in, uint8_t q) {
    return g_wire ? g_wire->transfer(spi->id_no, out, m, in, q) : -19;
}

void pin_hook(int pin, int level) {
    if (g_wire) g_wire->drive(pin, level);
}
}  // namespace

Ad9361Wire::Ad9361Wire(sim::Ad9361Model &model, sim::VirtualClock &clock) : model_(model), clock_(clock) {
    g_wire = this;
    ad9361::ad9361_set_spi_hook(spi_hook);
    ad9361::ad9361_set_reset_pin_hook(pin_hook);
}

Ad9361Wire::~Ad9361Wire() {
    ad9361::ad9361_set_spi_hook(nullptr);
    ad9361::ad9361_set_reset_pin_hook(nullptr);
    g_wire = nullptr;
}

int Ad9361Wire::transfer(uint8_t chip, const uint8_t *out, uint8_t m, uint8_t *in, uint8_t q) {
    // Counting comes first, so a failed transfer uses up a number too and the first call looks up
    // key 1. A failing call leaves `in` untouched.
    ++transfers_;
    if (fail_all_ != 0) return fail_all_;
    if (auto it = failures_.find(transfers_); it != failures_.end()) return it->second;
    // Only chip 0 has a select line wired to the model.
    if (chip != 0) {
        for (uint8_t i = 0; i < q; ++i) in[i] = 0;
        return 0;
    }
    model_.set_cs(true);
    for (uint8_t i = 0; i < m; ++i) model_.transfer(out[i]);
    for (uint8_t i = 0; i < q; ++i) in[i] = model_.transfer(0);
    model_.set_cs(false);
    return 0;
}

void Ad9361Wire::drive(int pin, int level) {
    pins_.push_back({pin, level, clock_.now_ns()});
    // Other pins are logged but do not reach the model.
    if (pin == kResetPin) model_.set_reset_input(level != 0);
}

}  // namespace tamlo::test
