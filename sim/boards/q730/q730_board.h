// The whole Q730 card behind its 1 MiB user window: the FPGA blocks at the board's offsets (board
// registers at 0, GPIO 0x10000, SPI 0x20000, I2C 0x30000, system monitor type 0 at 0x40000), the
// AD9361 on select line 0 (clock phase 1), the AD5683 on line 1 and the ADF4002 on line 2 (clock
// phase 0), the EEPROM at I2C address 0x50, and GPIO data bit 0 on the AD9361's reset input.
//
// Board registers that act: 0 reads 730; 64/68 the sample counter, counting at reg[12] per
// second of virtual time (a read of 64 latches the high half that the next read of 68 returns);
// 120 reads the DDR3 flag (settable, default 1) and a write sets the datapath enable; 56 the
// count per PPS interval, u + s x (mV - m0) with u = reg[116] and mV the AD5683 output at the
// last whole virtual second, renewed each whole second while the PPS is present, frozen without.
// The FPGA's counters, version words and GPS words are read-only and set by the test (regs()).
// The card records, for every access to its blocks but register 0, whether the process lock was
// held (through the probe the test gives).
// Faults of the bus, the blocks and the chips all go to one handler (default: print and abort).
// Shortcuts: the oscillator model is linear and has no noise; the count reads 0 before the
// first whole second; the three-stated AD5683 still counts with its last voltage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chips/ad5683.h"
#include "sim/chips/ad9361/ad9361_model.h"
#include "sim/chips/adf4002.h"
#include "sim/chips/eeprom.h"
#include "sim/fpga/board_fpga.h"

namespace sim {

class Q730Board {
public:
    explicit Q730Board(VirtualClock &clock);
    ~Q730Board();
    Q730Board(const Q730Board &) = delete;
    Q730Board &operator=(const Q730Board &) = delete;

    std::shared_ptr<Bus> bus() { return fpga_.bus; }
    BoardFpga &fpga() { return fpga_; }
    BoardRegisters &regs() { return *fpga_.regs; }
    Ad9361Model &ad9361() { return *ad9361_; }
    Ad5683 &ad5683() { return *ad5683_; }
    Adf4002 &adf4002() { return *adf4002_; }
    Eeprom &eeprom() { return *eeprom_; }
    VirtualClock &clock() { return clock_; }

    // Stores `mv` in the EEPROM's bytes 0 and 1, little-endian.
    void set_eeprom_mv(uint16_t mv);
    void set_ddr3_ready(bool on) { ddr3_ = on; }
    bool datapath_enabled() const { return datapath_; }
    // The sample counter from now on counts up from `value`.
    void set_timestamp(uint64_t value);
    uint64_t timestamp() const;
    // Counts per mV of the tuning voltage and the voltage at which the count is exact.
    void set_oscillator(double counts_per_mv, double exact_mv);
    void set_pps(bool present) { pps_ = present; }
    // Count per PPS interval at the time of the last renewal.
    uint32_t pps_count() const { return pps_count_; }

    // Lock records: the probe answers whether the process lock is held now.
    void set_lock_probe(std::function<bool()> probe) { lock_probe_ = std::move(probe); }
    size_t accesses_unlocked() const { return unlocked_; }
    size_t accesses_locked() const { return locked_; }

    // What a link card streams by: the receive channel nibble (register 16) while the receive
    // enable (28) is 1, and the frame length (24).
    uint32_t rx_mask() { return regs().peek(28) == 1 ? regs().peek(16) & 0xF : 0; }
    uint32_t rx_frame() { return regs().peek(24); }

    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }

private:
    void fault(const std::string &what);
    uint32_t on_reg_read(uint32_t offset, uint32_t value);
    void on_reg_write(uint32_t offset, uint32_t value);
    void renew_pps();
    double mv_at(uint64_t t_ns) const;

    VirtualClock &clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the register hooks outlive nothing else
    BoardFpga fpga_;
    std::shared_ptr<Ad9361Model> ad9361_;
    std::shared_ptr<Ad5683> ad5683_;
    std::shared_ptr<Adf4002> adf4002_;
    std::shared_ptr<Eeprom> eeprom_;
    bool ddr3_ = true;
    bool datapath_ = false;
    uint64_t ts_base_ = 0, ts_base_ns_ = 0;
    uint32_t ts_rate_ = 0;
    uint32_t ts_high_latch_ = 0;
    double slope_ = 0, exact_mv_ = 1482;
    bool pps_ = true;
    uint64_t pps_second_ = 0;  // whole second of the last renewal
    uint32_t pps_count_ = 0;
    std::function<bool()> lock_probe_;
    size_t unlocked_ = 0, locked_ = 0;
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

}  // namespace sim
