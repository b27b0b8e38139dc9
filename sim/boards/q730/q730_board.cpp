/*
 * Connects the chip models to the FPGA's SPI, I2C and GPIO blocks and gives some board registers
 * live values through read and write hooks. The sample counter and the PPS count are not ticked
 * but worked out from the virtual clock when they are read. The DAC's change log feeds the PPS
 * count, so a tuning word sent over SPI shows up in a later count.
 */
#include "sim/boards/q730/q730_board.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

constexpr uint32_t kRegSampleRate = 12, kRegPpsCount = 56, kRegTsLow = 64, kRegTsHigh = 68, kRegSampleClock = 116,
                   kRegDdr3 = 120;
constexpr uint64_t kSecondNs = 1'000'000'000;

// The AD9361 samples in clock phase 1 on this board.
class PhaseOne final : public SpiPeripheral {
public:
    explicit PhaseOne(std::shared_ptr<Ad9361Model> chip) : chip_(std::move(chip)) {}
    void set_cs(bool asserted) override { chip_->set_cs(asserted); }
    uint8_t transfer(uint8_t mosi) override { return chip_->transfer(mosi); }
    unsigned spi_mode() const override { return 1; }

private:
    std::shared_ptr<Ad9361Model> chip_;
};

}  // namespace

Q730Board::Q730Board(VirtualClock &clock)
    : clock_(clock), fpga_(make_board_fpga(Board::kQ730, &clock)), ad9361_(std::make_shared<Ad9361Model>(clock)),
      ad5683_(std::make_shared<Ad5683>(&clock)), adf4002_(std::make_shared<Adf4002>()),
      eeprom_(std::make_shared<Eeprom>(&clock)) {
    auto report = [this](const std::string &what) { fault(what); };
    fpga_.bus->set_fault_handler(report);
    ad9361_->set_fault_handler(report);
    ad5683_->set_fault_handler(report);
    adf4002_->set_fault_handler(report);
    fpga_.spi->attach(0, std::make_shared<PhaseOne>(ad9361_));
    fpga_.spi->attach(1, ad5683_);
    fpga_.spi->attach(2, adf4002_);
    fpga_.iic->attach(0x50, eeprom_);
    fpga_.gpio->observe([this](const AxiGpio::Edge &e) {
        if (e.pin == 0) ad9361_->set_reset_input(e.level);
    });
    // The destructor does not remove these two hooks. They test this token instead, so once the
    // board is gone a read gives the stored value and a write has no further effect.
    std::weak_ptr<int> alive = alive_;
    fpga_.regs->add_read_hook([this, alive](uint32_t offset, uint32_t value) {
        return alive.lock() ? on_reg_read(offset, value) : value;
    });
    fpga_.regs->add_write_hook([this, alive](uint32_t offset, uint32_t value) {
        if (alive.lock()) on_reg_write(offset, value);
    });
    fpga_.bus->set_observer([this](const BusAccess &a) {
        // The board's own blocks only: a link's registers mapped into the same bus (the ring
        // banks at 0x8000) are the link's business.
        const bool board_block = (a.address > 0 && a.address < 0x1000) || (a.address >= 0x10000 && a.address < 0x50000);
        if (!board_block || !lock_probe_) return;
        (lock_probe_() ? locked_ : unlocked_)++;
    });
    ts_base_ns_ = clock_.now_ns();
}

Q730Board::~Q730Board() {
    // The blocks outlive this object while a window still holds the bus: cut them loose.
    fpga_.bus->set_observer(nullptr);
    fpga_.bus->set_fault_handler(nullptr);
    ad9361_->set_fault_handler(nullptr);
    ad5683_->set_fault_handler(nullptr);
    adf4002_->set_fault_handler(nullptr);
}

void Q730Board::fault(const std::string &what) {
    faults_.push_back(what);
    if (handler_) {
        handler_(what);
        return;
    }
    std::fprintf(stderr, "Q730 board fault: %s\n", what.c_str());
    std::abort();
}

// 1482 mV is 0x05CA, so byte 0 gets 0xCA and byte 1 gets 0x05.
void Q730Board::set_eeprom_mv(uint16_t mv) {
    eeprom_->content()[0] = static_cast<uint8_t>(mv);
    eeprom_->content()[1] = static_cast<uint8_t>(mv >> 8);
}

uint64_t Q730Board::timestamp() const {
    const uint64_t dt = clock_.now_ns() - ts_base_ns_;
    // The product needs 128 bits: at 50,000,000 counts per second a 64-bit one would overflow
    // after about 369 s.
    return ts_base_ + static_cast<uint64_t>(static_cast<unsigned __int128>(dt) * ts_rate_ / kSecondNs);
}

void Q730Board::set_timestamp(uint64_t value) {
    ts_base_ = value;
    ts_base_ns_ = clock_.now_ns();
}

void Q730Board::set_oscillator(double counts_per_mv, double exact_mv) {
    slope_ = counts_per_mv;
    exact_mv_ = exact_mv;
}

// Changes are logged in clock order, so the last match is the voltage in force at t_ns; before the
// first change it is 0.
double Q730Board::mv_at(uint64_t t_ns) const {
    double mv = 0;
    for (const auto &c : ad5683_->changes())
        if (c.time_ns <= t_ns) mv = c.mv;
    return mv;
}

// Runs when the count register is read, so seconds that pass unread are skipped. Without PPS,
// pps_second_ stays put, and the first read in a new second after the PPS returns renews the
// count.
void Q730Board::renew_pps() {
    const uint64_t second = clock_.now_ns() / kSecondNs;
    if (!pps_ || second == pps_second_) return;
    pps_second_ = second;
    const double u = fpga_.regs->peek(kRegSampleClock);
    // The voltage is taken at the start of the second, so a later DAC word waits for the next one.
    // With u = 50,000,000, a slope of 2 and 1500 mV against 1482, the count is 50,000,036.
    const double count = u + slope_ * (mv_at(second * kSecondNs) - exact_mv_);
    pps_count_ = count <= 0 ? 0 : static_cast<uint32_t>(std::llround(count));
}

uint32_t Q730Board::on_reg_read(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kRegTsLow: {
        const uint64_t t = timestamp();
        // Guards against a carry between the two reads: after a low half of 0xFFFFFFFF the live
        // high half may already be one more.
        ts_high_latch_ = static_cast<uint32_t>(t >> 32);
        return static_cast<uint32_t>(t);
    }
    case kRegTsHigh: return ts_high_latch_;
    case kRegDdr3: return ddr3_ ? 1 : 0;
    case kRegPpsCount:
        renew_pps();
        return pps_count_;
    default: return value;
    }
}

void Q730Board::on_reg_write(uint32_t offset, uint32_t value) {
    if (offset == kRegSampleRate) {
        set_timestamp(timestamp());  // the counter keeps its count and changes pace
        // Must come after the rebase, which needs the old rate for the time already elapsed.
        ts_rate_ = value;
    } else if (offset == kRegDdr3) {
        datapath_ = value != 0;
    }
}

}  // namespace sim
