// The simulated HVL3900 board: the FPGA's blocks on one 1 MiB bus at the board's offsets (SPI
// with the model word, JESD cores, PHY, GPIO, board registers, I2C, system monitor type 1,
// clocking wizard) with the transceiver on select line 0, the clock chip on line 1 and the
// EEPROM at 0x50 on the I2C bus.
// Wiring:
//   - GPIO pin 0 is the transceiver's reset line: asserted while the pin is an output at 0 (an
//     input counts as released); its release restarts the transceiver (a pin turned into an
//     input is seen at the next bus access). Nothing else does: the
//     chip keeps its CPU and registers through the host's SPI set-up.
//   - GPIO pin 5 is the clock chip's SYSREF request; every SYSREF the clock chip emits reaches
//     the transceiver (counted, sysref_pulses()) and both JESD cores.
//   - The transmit core's far end is ready only while deframer 0 is on (0x667C bit 0), the
//     receive core's only while framer 0 is (0x6689 bit 0).
//   - Board register 0 reads 3900 in its low half (upper half settable); 120 (DDR3 ready) reads
//     1 unless the DDR3 is made never ready; 248 holds the JESD cores and PHY in reset while 1;
//     64/68 are the timestamp counter, counting register 12 (the sample rate) per virtual
//     second: a read of 64 answers the low half and latches the high half for the next read of
//     68; the rest is plain storage.
// The SPI block ends at 0x7F, so other users of the window (ring registers) may map at 0x8000.
// Shortcuts: the transceiver's radio is what its model offers; the DDR3 is one flag; no FPGA
// data path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/chips/eeprom.h"
#include "sim/fpga/board_fpga.h"

namespace sim {

class Hvl3900Board {
public:
    explicit Hvl3900Board(VirtualClock *clock, BoardFpgaOptions options = {});
    Hvl3900Board(const Hvl3900Board &) = delete;
    Hvl3900Board &operator=(const Hvl3900Board &) = delete;

    std::shared_ptr<Bus> bus() const { return fpga.bus; }
    // What the FPGA streams to the host: the receive mask of register 16 while register 28 is 1,
    // in frames of register 24.
    uint32_t rx_mask() const { return fpga.regs->peek(28) == 1 ? fpga.regs->peek(16) : 0; }
    uint32_t rx_frame() const { return fpga.regs->peek(24); }

    // What a full start at `iq_rate_hz` leaves: clock chip list in and both PLLs locked, PHY
    // locked, both links up with SYSREF captured, register 112 (divider code) and 116 (the IQ
    // rate) set, the transceiver's CPU running, its deframer 0 and framer 0 on.
    void preset_running(uint32_t iq_rate_hz, uint32_t divider_code = 0);

    // Faults on demand.
    void set_ddr3_never_ready(bool on) { ddr3_never_ = on; }
    void set_model_upper_half(uint16_t upper);

    // Lock records: the probe answers whether the process lock is held now; the record holds its
    // answer at each access of the board's blocks.
    void set_lock_probe(std::function<bool()> probe) { lock_probe_ = std::move(probe); }
    const std::vector<bool> &probe_record() const { return probed_; }

    // The timestamp counter from now on (it goes on counting at register 12).
    void set_timestamp(uint64_t count);
    uint64_t timestamp() const;

    unsigned sysref_pulses() const { return sysref_pulses_; }
    unsigned transceiver_resets() const { return resets_; }

    BoardFpga fpga;
    std::shared_ptr<Adrv9025Model> adrv;
    std::shared_ptr<Eeprom> eeprom;

private:
    void wire_links();
    void update_reset_line();

    VirtualClock *clock_;
    uint64_t ts_base_ = 0, ts_since_ns_ = 0;
    uint32_t ts_rate_ = 0;
    uint32_t ts_high_ = 0;  // latched by a read of 64
    bool ddr3_never_ = false;
    bool reset_asserted_ = false;
    unsigned sysref_pulses_ = 0;
    unsigned resets_ = 0;
    std::function<bool()> lock_probe_;
    std::vector<bool> probed_;
};

}  // namespace sim
