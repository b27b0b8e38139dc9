/*
 * Maps a command number to an optional set action and a reply through one constant table, and
 * carries both out on the transceiver, the clock chip and the FPGA registers.
 * hvl3900_intr_irq_proc hands handle and reserved to run_cmd; handle finds the row through kIndex,
 * runs the set action first and then computes the reply, so a set normally answers with the state
 * it left behind. Handlers keep their state behind the get_ and set_ calls, apart from txatt_d and
 * txatt_f. The headless flag splits sample rate, attenuation and some limit replies into two
 * behaviours.
 */
#include "firmware/hvl3900/hvl3900_intr_irq_proc.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/delay.h"
#include "common/log.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/cmd_contract.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/fpga/fir_loader.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/adrv90xx_core.h"
#include "firmware/hvl3900/adrv90xx_phases.h"
#include "firmware/hvl3900/adrv90xx_radio.h"
#include "adrv9025/api/radio_ctrl.h"

namespace tamlo::hvl3900 {

// Written by tx_attenuation while the headless flag is clear. Replies do not use them:
// digital_attenuation_read works from the FPGA's scale register instead.
uint32_t txatt_d = 0;
float txatt_f = 0;

namespace {

namespace reg = tamlo::board_reg;
using firmware::cmd_call;
using ulong = unsigned long;

constexpr unsigned kRxAntennaPin = 3;
constexpr unsigned kDuplexPin = 4;
// The register value that tx_cyclic takes to mean a running cycle; it decides whether a set starts
// or stops the transmitter.
constexpr uint32_t kTxCyclicRunning = 3;
// With kLockPolls this bounds the wait in reference_select: 100 polls of 100 ms, about 10 s.
constexpr uint32_t kLockPollMs = 100;
constexpr unsigned kLockPolls = 100;
constexpr uint32_t kClkin1Min = 80'000;  // R must be at least 1

uint32_t rd(uint32_t offset) { return reg::read(get_axi_lite_addr(), offset); }
void wr(uint32_t offset, uint32_t value) { reg::write(get_axi_lite_addr(), offset, value); }
// Two words as one 64-bit value, the first read in the low half.
uint64_t rd64(uint32_t low, uint32_t high) {
    // The low word is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated.
    const uint32_t l = rd(low);
    return uint64_t{rd(high)} << 32 | l;
}
// When set, attenuation stays in the transceiver, the divider goes through fir, the lowest rate is
// 1/128 of the highest instead of 1/8, and four RF channels are reported instead of two.
bool headless() { return get_headless_flag() != 0; }
spi_desc *lmk() { return get_spi_desc_lmkrf(); }
// Dereferences the device pointer, so a device record must exist before a reply that uses the
// profile's rates or bandwidths is asked for.
const adrv9025_dev_state_info &dev_state() { return get_myAdrv9025Device()->devStateInfo; }

// The chip's first (Tx1/Rx1, Tx3/Rx3) or second channel as a mask; only bit 0 of the chip counts.
uint32_t channel_mask(uint8_t chip, bool second) { return (chip & 1 ? 4u : 1u) << (second ? 1 : 0); }

// Sets on chip numbers the board does not have are refused (the hugepage link passes any).
bool chip_refused(const cmd_call &c) {
    // Callers test this before they compute a register offset from the chip number, as a larger
    // chip would address some other register.
    if (c.chip <= 1) return false;
    TLOG(LOG_ERROR, "invalid chip %u\n", static_cast<unsigned>(c.chip));
    return true;
}

// ---- Transceiver registers -------------------------------------------------------------------

adrv9025_device *device() { return get_myAdrv9025Device(); }

// Only a full-width value carries the data byte (bits 39..32): anything narrower is a read.
void transceiver_write(const cmd_call &c) {
    // The register address is the low 16 bits: 0x5A00000123 writes 0x5A to register 0x123.
    if (c.len != 8) return;
    adrv90xx_write(device(), static_cast<uint16_t>(c.v), static_cast<uint8_t>(c.v >> 32));
}

// Also runs after a set, so the reply to a write is the register read back at the same address.
uint64_t transceiver_read(const cmd_call &c) {
    uint8_t b = 0;
    adrv90xx_read(device(), static_cast<uint16_t>(c.v), &b, 1);
    return b;
}

// ---- Sample rate -----------------------------------------------------------------------------

uint64_t sample_rate_reply() {
    const uint32_t dived = get_dived();
    // A divider of 0 means no division, which also avoids dividing by zero. The reply is the rate
    // really reached, not the one requested.
    const uint32_t rate = dived != 0 ? get_rf_freq() / dived : get_rf_freq();
    TLOG(LOG_DEBUG, "bb_samp_freq = %luHz, int(dec) = %d\n", static_cast<ulong>(rate), static_cast<int>(dived));
    return rate;
}

void sample_rate(const cmd_call &c) {
    const uint32_t rf = get_rf_freq();
    // Zero is tested first because the last test divides by c.v. That test refuses a rate above rf
    // when the headless flag is clear, where the divider would become 0.
    if (c.v == 0 || c.v > 0xFFFFFFFFu || (!headless() && rf / c.v == 0)) {
        TLOG(LOG_ERROR, "sampling rate %lu refused\n", static_cast<ulong>(c.v));
        return;
    }
    TLOG(LOG_DEBUG, "rf_freq = %u, cmd_inford = %lu, cmd_infowr = %lu\n", rf, 0ul, static_cast<ulong>(c.v));
    // Stores the rate as requested, while the divider is rounded down. With rf at 245,760,000 and
    // a request of 100,000,000 the divider is 2, so the rate register and the reply give
    // 122,880,000.
    set_bb_freq(c.lo());
    set_dived(rf / c.lo());
    TLOG(LOG_DEBUG, "dived = %d\n", static_cast<int>(get_dived()));
    if (headless()) {
        // fir may change the divider through the pointer, so the result is stored again before it
        // is used. Otherwise later replies would be computed from a divider the filter does not
        // run at.
        uint32_t divider = get_dived();
        fir(get_axi_lite_addr(), &divider);  // settles on 2 for a divider it has no taps for
        set_dived(divider);
        wr(reg::kSampleRate, rf / divider);
        return;
    }
    const uint32_t d = get_dived();
    if (d == 1 || d == 2 || d == 4 || d == 8) {
        // The FPGA takes the divider less one: 1, 2, 4 and 8 are written as 0, 1, 3 and 7. Any
        // other divider leaves both registers as they were.
        wr(reg::kDividerCode, d - 1);
        wr(reg::kSampleRate, rf / d);
    }
}

// ---- Tx attenuation --------------------------------------------------------------------------

uint32_t scale_register(const cmd_call &c) { return reg::tx_scale(c.chip, c.num == 6 ? 1 : 0); }

void tx_attenuation(const cmd_call &c) {
    if (chip_refused(c)) return;
    uint32_t chip_att = 0;
    if (headless()) {
        // Clamped at 64 bits before the cast, so a huge request ends at the maximum instead of
        // wrapping to a small attenuation.
        chip_att = static_cast<uint32_t>(std::min<uint64_t>(c.v, kTxAttenChipMax));
    } else {
        if (c.v < kTxAttenChipMax) {
            chip_att = c.lo();
            // Zero gives a scale of 1023, and the register is still written below, so digital
            // attenuation left by an earlier, larger request is removed.
            txatt_d = 0;
        } else {
            chip_att = kTxAttenChipMax;
            txatt_d = c.v < kTxAttenChipMax + kTxAttenDigitalMax ? c.lo() - kTxAttenChipMax : kTxAttenDigitalMax;
        }
        TLOG(LOG_DEBUG, "datt = %umdB,", txatt_d);
        txatt_f = static_cast<float>(txatt_d) / 20000.0f;
        // Dividing mdB by 20000 gives the exponent of an amplitude ratio. Over the allowed range
        // the scale runs from 1023 at 0 mdB down to 20 at 34050 mdB.
        const auto scale = static_cast<uint32_t>(std::lround(1023.0 / std::pow(10.0, static_cast<double>(txatt_f))));
        TLOG(LOG_DEBUG, "scale = %u\n", scale);
        wr(scale_register(c), scale);
    }
    TxAttenSet(device(), channel_mask(c.chip, c.num == 6), static_cast<uint16_t>(chip_att));
}

// The FPGA's part read back from its scale: 0 dB at 1023 and above, the most at 0.
uint32_t digital_attenuation_read(const cmd_call &c) {
    // Inverts the scale formula in steps of 50 mdB: a scale of 405 gives 160.97, rounded to 161,
    // hence 8050 mdB. Zero is handled apart because it cannot be divided by.
    const uint32_t r = rd(scale_register(c));
    double d = kTxAttenDigitalMax;
    if (r >= 1023)
        d = 0;
    else if (r != 0)
        d = std::round(std::log10(1023.0 / r) * 400.0) * 50.0;
    // Rounding can overshoot the range: the smallest scale tx_attenuation writes, 20, works out at
    // 34200 mdB and is brought back to 34050.
    const auto mdb = static_cast<uint32_t>(std::clamp(d, 0.0, static_cast<double>(kTxAttenDigitalMax)));
    TLOG(LOG_DEBUG, "read datt = %umdB\n", mdb);
    return mdb;
}

// Adds the two parts back together from the hardware, so after a set the caller sees the
// attenuation in force, including any clamping and rounding.
uint64_t tx_attenuation_reply(const cmd_call &c) {
    uint16_t mdb = 0;
    TxAttenGet(device(), channel_mask(c.chip, c.num == 6), &mdb);
    uint64_t total = mdb;
    if (!headless()) total += digital_attenuation_read(c);
    return total;
}

// ---- Rx gain ---------------------------------------------------------------------------------

// dB taken signed at its width: a negative value asks for the least gain.
void rx_gain(const cmd_call &c) {
    const int64_t db = c.sv();
    // One index step is 1 dB, so 30 dB is index 225. At 60 dB the index reaches 255, the largest
    // the uint8_t below can hold, so higher requests stop there instead of wrapping.
    const uint32_t index = db < 0 ? kRxGainIndexZero : db >= 60 ? 255 : static_cast<uint32_t>(db) + kRxGainIndexZero;
    RxGainSet(device(), channel_mask(c.chip, c.num == 13), static_cast<uint8_t>(index));
}

// Logged signed: an index below the zero-dB one is a negative gain.
uint64_t rx_gain_reply(const cmd_call &c) {
    uint8_t index = 0;
    long db = 0;
    // A failed read is answered as 0 dB. An index of 190 gives -5, which the reply carries in
    // two's complement.
    if (RxGainGet(device(), channel_mask(c.chip, c.num == 13), &index) == 0) db = long{index} - kRxGainIndexZero;
    TLOG(LOG_DEBUG, c.num == 13 ? "rx2_gain = %ld\n" : "rx1_gain = %ld\n", db);
    return static_cast<uint64_t>(db);
}

void external_pa(const cmd_call &c) {
    set_extern_pa(static_cast<uint16_t>(c.v & 1));
    // Whichever way the switch goes, all four Tx channels end at 40 dB of chip attenuation, so the
    // wanted level has to be set again afterwards. The FPGA's scale is left alone.
    for (uint32_t mask : {1u, 2u, 4u, 8u}) TxAttenSet(device(), mask, 40000);
}

// ---- LOs -------------------------------------------------------------------------------------

constexpr uint64_t kLoCalibratedMin = 120'000'000;
constexpr uint64_t kLoStepUp = 250'000'000;  // a calibrated retune below this passes through it

// Command 2, the Tx LO, uses PLL 1; command 8, the Rx LO, uses PLL 0.
uint32_t pll_of(const cmd_call &c) { return c.num == 2 ? 1 : 0; }

uint64_t pll_hz(uint32_t pll) {
    uint64_t hz = 0;
    PllFrequencyGet(device(), pll, &hz);
    return hz;
}

// A target of 150 MHz is retuned and calibrated twice, at 250 MHz and then at 150 MHz; 2.4 GHz
// goes there directly. The current init calibration mask is used for both.
void calibrated_retune(uint32_t pll, uint64_t hz) {
    if (hz < kLoStepUp) change_rfpll(device(), pll, kLoStepUp, get_mask());
    change_rfpll(device(), pll, hz, get_mask());
}

// With freq_hop at 1 the PLL is merely set, without calibration. Otherwise a change is calibrated,
// and a request equal to the present frequency or below 120 MHz does nothing; the reply then shows
// the unchanged LO.
void lo_set(const cmd_call &c) {
    const uint32_t pll = pll_of(c);
    const uint64_t f = pll_hz(pll);
    TLOG(LOG_DEBUG, "freq_hop = %d, cmd_inford = %lu, cmd_infowr = %lu\n", static_cast<int>(get_freq_hop()),
         static_cast<ulong>(f), static_cast<ulong>(c.v));
    if (get_freq_hop() == 1 && c.v != 0) {
        PllFrequencySet(device(), pll, c.v);
        return;
    }
    if (c.v != f && c.v >= kLoCalibratedMin) calibrated_retune(pll, c.v);
}

// Back to calibrated changes: both LOs are retuned where they are, the Tx LO first.
void lo_mode(const cmd_call &c) {
    const auto want = static_cast<uint8_t>(c.v & 1);
    // Returning on an unchanged mode keeps a repeated command from recalibrating both LOs.
    if (want == get_freq_hop()) return;
    set_freq_hop(want);
    if (want != 0) return;
    // Hopping accepts frequencies below the calibrated minimum, so such an LO is raised: one left
    // at 100 MHz ends at 120 MHz, by way of 250 MHz.
    for (uint32_t pll : {1u, 0u}) calibrated_retune(pll, std::max(pll_hz(pll), kLoCalibratedMin));
}

// ---- Clock chip ------------------------------------------------------------------------------

uint64_t clkin1(const cmd_call &c) {
    // This does its work as a reply, since the row has no set action, so that the chip's status
    // can be returned. A plain read and a refused frequency both answer 0.
    if (!c.set()) return 0;
    if (c.v < kClkin1Min || c.v > 0xFFFFFFFFu) {
        TLOG(LOG_ERROR, "clkin1 frequency %lu refused\n", static_cast<ulong>(c.v));
        return 0;
    }
    // The status is narrowed to one unsigned byte: -1 reaches the caller as 255.
    return static_cast<uint8_t>(lmk04828_update_clkin1(lmk(), c.lo()));
}

uint16_t dac_millivolts() {
    uint16_t mv = 0;
    lmk04828_get_dac_value(lmk(), &mv);
    return mv;
}

void reference_dac(const cmd_call &c) {
    // The tuning voltage is written by hand just while the internal reference is selected; with
    // the external one the request is dropped and the reply still reads the DAC.
    if (get_ref_ext_en() == 0) lmk04828_update_man_dac(lmk(), static_cast<uint16_t>(c.v));
}

// Switches the reference with all channels off, waits for lock and falls back to the old reference
// on a timeout. The caller can be held for about 10 s, and a request for the reference already in
// use returns at once.
void reference_select(const cmd_call &c) {
    const uint32_t want = c.lo() & 1, old = get_ref_ext_en();
    if (want == old) return;
    adi_adrv9025_RxTxEnableSet(device(), 0, 0);
    // The voltage must be saved before holdover changes, because it is written back below whenever
    // the internal reference ends up selected.
    if (old == 0) set_auxdac(dac_millivolts());
    set_ref_ext_en(want);
    TLOG(LOG_DEBUG, "lmk04828_holdover_en ref_ext_en:%d == 0 -> %d\r\n", static_cast<int>(old),
         static_cast<int>(want));
    lmk04828_holdover_en(lmk(), want == 0 ? 1 : 0);
    uint8_t pll1 = 0, pll2 = 0;
    bool locked = false;
    for (unsigned i = 0; i < kLockPolls && !locked; ++i) {
        // The wait comes before the first read, so a switch takes at least 100 ms and the lock
        // bits are not sampled right after the change.
        mdelay(kLockPollMs);
        pll1 = lmk04828_spi_read(lmk(), lmk::kPll1Lock);
        pll2 = lmk04828_spi_read(lmk(), lmk::kPll2Lock);
        TLOG(LOG_DEBUG, "read from rf1_lmk04828 pll1_lock=0x%x\n", static_cast<unsigned>(pll1));
        TLOG(LOG_DEBUG, "read from rf1_lmk04828 pll2_lock=0x%x\n", static_cast<unsigned>(pll2));
        // PLL2 must lock in both cases. PLL1 counts just for the external reference; on the
        // internal one the chip is in holdover.
        locked = (pll2 & lmk::kLockBit) != 0 && (want == 0 || (pll1 & lmk::kLockBit) != 0);
    }
    TLOG(LOG_DEBUG, "read from lmk04828 pll1_lock=0x%x\n", static_cast<unsigned>(pll1));
    TLOG(LOG_DEBUG, "read from lmk04828 pll2_lock=0x%x\n", static_cast<unsigned>(pll2));
    TLOG(LOG_DEBUG, "lmk04828_spi 0x184=%x\n", static_cast<unsigned>(lmk04828_spi_read(lmk(), lmk::kDacReadHigh)));
    if (!locked) {
        // The reference did not come: back to the one that worked, without a second wait.
        TLOG(LOG_ERROR, "lmk04828 lock timeout, back to ref_ext_en=%d\n", static_cast<int>(old));
        set_ref_ext_en(old);
        lmk04828_holdover_en(lmk(), old == 0 ? 1 : 0);
    }
    // Tests the stored flag and not want, so a failed move to the external reference also gets its
    // saved voltage back.
    if (get_ref_ext_en() == 0) lmk04828_update_man_dac(lmk(), static_cast<uint16_t>(get_auxdac()));
    // Turns on all four Rx and all four Tx channels, whatever was enabled before the switch.
    adi_adrv9025_RxTxEnableSet(device(), 15, 15);
}

// ---- Board registers -------------------------------------------------------------------------

void stop_tx() {
    // Cyclic mode is cleared first, then the run register is pulsed low for 1 ms. It ends at 1, so
    // a later transmission does not have to set it.
    wr(reg::kTxCyclic, 0);
    wr(reg::kTxRun, 0);
    mdelay(1);
    wr(reg::kTxRun, 1);
}

uint64_t tx_cyclic_reply() {
    const uint32_t r = rd(reg::kTxCyclic);
    TLOG(LOG_DEBUG, "fenrik_tx_cyclic_enable=%d\n", static_cast<int>(r & 0xFF));
    return r;
}

void tx_cyclic(const cmd_call &c) {
    // The register itself tells whether a cycle runs. From 3, a request for 3 is rewritten and any
    // other value, even 1, stops the transmitter without being stored. From another state a
    // nonzero value is written and 0 stops.
    if (rd(reg::kTxCyclic) == kTxCyclicRunning) {
        if (c.v == kTxCyclicRunning) {
            wr(reg::kTxCyclic, kTxCyclicRunning);
            return;
        }
        wr(reg::kTxCyclic, 1);  // let the running cycle end first
        mdelay(10);
        TLOG(LOG_DEBUG, "fenrik_tx_cyclic_enable stop\n");
        stop_tx();
        return;
    }
    if (c.v != 0)
        wr(reg::kTxCyclic, c.lo());
    else
        stop_tx();
}

void timestamp_start(const cmd_call &c) {
    wr(reg::kTimestampStart, c.lo());
    if ((c.v & 1) == 0) TLOG(LOG_DEBUG, "rx_chan_en = %lx\n", static_cast<ulong>(rd(reg::kRxChanEn)));
}

// Coefficients are set only; each written half is read back, an unwritten one answers 0.
uint64_t coefficients(const cmd_call &c) {
    // Runs as a reply because the result is what was read back. Chip 1 has its two words at base +
    // 8 and base + 12, logged as channels 2 and 3.
    if (!c.set() || chip_refused(c)) return 0;
    const bool rx = c.num == 35;
    const uint32_t base = rx ? reg::kRxCorrection : reg::kTxCorrection;
    const char *dir = rx ? "rx" : "tx";
    const int ch = 2 * c.chip;
    uint32_t low = 0, high = 0;
    // A zero word means leave this channel alone, so one channel can be changed without touching
    // its neighbour.
    if (c.lo() != 0) {
        wr(base + 8 * c.chip, c.lo());
        low = rd(base + 8 * c.chip);
        TLOG(LOG_DEBUG, "%s%d coeff =%08x\n", dir, ch, low);
    }
    if (c.hi() != 0) {
        wr(base + 4 + 8 * c.chip, c.hi());
        high = rd(base + 4 + 8 * c.chip);
        TLOG(LOG_DEBUG, "%s%d coeff =%08x\n", dir, ch + 1, high);
    }
    return uint64_t{high} << 32 | low;
}

void rx_channels(const cmd_call &c) {
    TLOG(LOG_DEBUG, " fenrik_set_rx_chan_en=%lu\n", static_cast<ulong>(c.v));
    TLOG(LOG_DEBUG, " dev_id=%d\n", static_cast<int>(get_dev_id()));
    // A value above 15 switches the stored device id to 1, and nothing in this function sets it
    // back to 0. With 0x30, device 1 takes the upper four bits and enables mask 3; a card whose
    // index differs from the id writes nothing.
    if (c.v > 15) set_dev_id(1);
    const uint32_t dev = get_dev_id();
    if (static_cast<int64_t>(dev) != c.dev_index) return;
    const auto n = static_cast<uint32_t>(c.v >> (4 * dev)) & 0xF;
    // The mask and the device id are in place before reception is enabled. An empty mask turns it
    // off.
    wr(reg::kRxChanEn, n);
    wr(reg::kRxDevId, dev);
    wr(reg::kRxEnable, n != 0 ? 1 : 0);
}

uint64_t rx_channels_reply(const cmd_call &) {
    const uint32_t r = rd(reg::kRxChanEn);
    TLOG(LOG_DEBUG, "The dev=%d, fenrik_set_rx_chan_en=%d\n", static_cast<int>(get_dev_id()), static_cast<int>(r));
    return r;
}

void buffer_depth(const cmd_call &c) {
    // With a stored value of 64 the limit is 67,108,864: a request of 1000 is raised to 30,000 and
    // one of 100,000,000 is cut to the limit.
    const uint32_t limit = get_rxfifo_pfull_cmd_70() << 20;
    wr(reg::kRxBufferDepth, c.lo() < limit ? std::max(c.lo(), kRxBufferMin) : limit);
}

uint64_t lowest_rate(const cmd_call &) {
    // The highest rate divided by 8 or 128. A profile rate of 245,760 kHz gives 30,720,000 Hz with
    // the flag clear.
    return (uint64_t{dev_state().rxIqRates_kHz[0]} * 1000) >> (headless() ? 7 : 3);
}

uint64_t rf_bandwidth(bool tx) {
    // Once the rate is divided, the stored baseband rate is reported as the bandwidth; the
    // profile's own figure applies at divider 1.
    if (get_dived() != 1) return get_bb_freq();
    return uint64_t{tx ? dev_state().txRfBandwidths_kHz[0] : dev_state().rxRfBandwidths_kHz[0]} * 1000;
}

// The reply is the u16 the caller reads; the line shows the degrees with their sign.
uint64_t temperature() {
    const int16_t celsius = TemperatureGet(device());
    TLOG(LOG_DEBUG, "9026 temperature = %d\n", static_cast<int>(celsius));
    // Going through uint16_t stops the sign from spreading over the 64-bit reply: -5 is answered
    // as 65531.
    return static_cast<uint16_t>(celsius);
}

uint64_t pcie_link(const cmd_call &) {
    const uint32_t r = rd(reg::kPcieLinkStatus);
    // Fields are split out for the log line alone; the reply is the raw register, so 0x00080003 is
    // logged as width 8, rate 3.
    TLOG(LOG_DEBUG, "PCIE width=%d,rate=%d\n", static_cast<int>((r >> 16) & 0xF), static_cast<int>(r & 3));
    return r;
}

// ---- The table -------------------------------------------------------------------------------

struct SetAction {
    // When both members are null a set does nothing by itself, yet the reply still runs. Commands
    // 17, 35 and 36 rely on that to do their work.
    void (*fn)(const cmd_call &) = nullptr;  // runs on a set
    const char *refusal = nullptr;           // logged on a set instead
};

struct Reply {
    // Selects which of the two members below counts: value for kConst and kReg, fn for kFn.
    enum Kind : uint8_t { kConst, kReg, kFn } kind;
    uint64_t value;                          // the constant, or the register's offset
    uint64_t (*fn)(const cmd_call &);        // sees the call: some replies are the set's result
};

struct Row {
    uint8_t num;
    SetAction set;
    Reply reply;
    // Passed to the logger as its format string, so it must hold exactly one conversion for an
    // unsigned long.
    const char *log;  // DEBUG line of the reply (one unsigned long), nullptr: the handler logs
};

constexpr SetAction none{};
constexpr SetAction act(void (*fn)(const cmd_call &)) { return {fn, nullptr}; }
constexpr SetAction refuse(const char *text) { return {nullptr, text}; }
constexpr Reply constant(uint64_t v) { return {Reply::kConst, v, nullptr}; }
constexpr Reply board(uint32_t offset) { return {Reply::kReg, offset, nullptr}; }
constexpr Reply fn(uint64_t (*f)(const cmd_call &)) { return {Reply::kFn, 0, f}; }

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. The cast to void keeps statements that ignore c free of unused-parameter warnings.
#define SET(stmt) act([](const cmd_call &c) { (void)c; stmt; })
#define REPLY(expr) fn([](const cmd_call &c) -> uint64_t { (void)c; return (expr); })

// Each number may appear once; with a duplicate, kIndex would keep the later row. Order is
// otherwise free. Commands 19 and 27 echo the value of the call instead of reading the pin.
constexpr auto kRows = std::to_array<Row>({
    {1, act(transceiver_write), fn(transceiver_read), "transceiver reg = 0x%lx\n"},
    {2, act(lo_set), REPLY(pll_hz(pll_of(c))), "tx_lo_freq = %luHz\n"},
    {3, act(sample_rate), REPLY(sample_rate_reply()), nullptr},
    {4, refuse("doesn't support set tx_rf_bandwidth!\n"), REPLY(rf_bandwidth(true)), "tx_rf_bandwidth = %luHz\n"},
    {5, act(tx_attenuation), fn(tx_attenuation_reply), "tx_att = %lumdB\n"},
    {6, act(tx_attenuation), fn(tx_attenuation_reply), "tx_att = %lumdB\n"},
    {7, refuse("doesn't support set tx_fir_en!\n"), constant(1), "tx_fir_en = %lu\n"},
    {8, act(lo_set), REPLY(pll_hz(pll_of(c))), "rx_lo_freq = %luHz\n"},
    {9, refuse("doesn't support set rx_rf_bandwidth!\n"), REPLY(rf_bandwidth(false)), "rx_rf_bandwidth = %luHz\n"},
    {10, refuse("doesn't support set rx1_gain_control_mode!\n"), constant(0), "rx1_gain_control_mode = %lu\n"},
    {11, refuse("doesn't support set rx2_gain_control_mode!\n"), constant(0), "rx2_gain_control_mode = %lu\n"},
    {12, act(rx_gain), fn(rx_gain_reply), nullptr},
    {13, act(rx_gain), fn(rx_gain_reply), nullptr},
    {14, refuse("doesn't support set rx_fir_en!\n"), constant(1), "rx_fir_en = %lu\n"},
    {15, SET(wr(reg::kRxRamp, c.lo())), board(reg::kRxRamp), "rx_ramp = %lu\n"},
    {16, SET(set_mask(c.lo())), REPLY(get_mask()), "init cal mask = 0x%lx\n"},
    {17, none, fn(clkin1), "clkin1 status = %lu\n"},
    {18, refuse("doesn't support set do_mcs!\n"), constant(0), "do_mcs = %lu\n"},
    {19, SET(_gpio_set_value(get_hvl3900_gpio_config(), kRxAntennaPin, c.lo())), REPLY(c.v), "rx_ant_sel = %lu\n"},
    {20, act(reference_select), REPLY(get_ref_ext_en()), "REF_SELECT = %lu (0=internal clock; 1=external clock)\n"},
    {21, act(lo_mode), REPLY(get_freq_hop()), "freq_hop = %lu\n"},
    {22, SET(wr(reg::kPpsSource, c.lo())), board(reg::kPpsSource), "PPS mode = %lu\n"},
    {23, act(timestamp_start), board(reg::kTimestampStart), "mtime_start = %lu\n"},
    {24, act(tx_cyclic), REPLY(tx_cyclic_reply()), nullptr},
    {25, act(reference_dac), REPLY(dac_millivolts()), "auxdac = %lumV\n"},
    {26, act(external_pa), REPLY(get_extern_pa()), "extern_pa = %lu\n"},
    {27, SET(_gpio_set_value(get_hvl3900_gpio_config(), kDuplexPin, c.lo())), REPLY(c.v), "FDD_TDD_SEL = %lu\n"},
    {28, none, REPLY(rd64(reg::kTimestampLow, reg::kTimestampHigh)), "timestamp = %lu\n"},
    {29, none, REPLY(rd64(reg::tx_overtime(c.chip, 0), reg::tx_overtime(c.chip, 1))), "tx overtime = 0x%lx\n"},
    {31, none, REPLY(rd64(reg::tx_underflow(c.chip, 0), reg::tx_underflow(c.chip, 1))), "tx underflow = 0x%lx\n"},
    {32, none, REPLY(rd64(reg::kRxOverflow, reg::kRxOverflow)), "rx overflow = 0x%lx\n"},
    {33, none, REPLY(rd64(reg::tx_fifo_reads(c.chip, 0), reg::tx_fifo_reads(c.chip, 1))), "tx fifo_rdcnt = 0x%lx\n"},
    {34, none, REPLY(rd64(reg::kRxFifoReads, reg::kRxFifoReads)), "rx fifo_rdcnt = 0x%lx\n"},
    {35, none, fn(coefficients), nullptr},
    {36, none, fn(coefficients), nullptr},
    {37, SET(wr(reg::kCorrectionEnable, c.lo())), board(reg::kCorrectionEnable), "coeff_en = 0x%lx\n"},
    {38, none, constant(0), "The time value is %lx\n"},
    {39, none, constant(0), "The longitude value is %lx\n"},
    {40, none, constant(0), "The latitude value is %lx\n"},
    {41, none, constant(0), "The altitude value is %lx\n"},
    {42, none, constant(0), "The status value is %lx\n"},
    {43, act(rx_channels), fn(rx_channels_reply), nullptr},
    {44, SET(wr(reg::kRxLength, c.lo())), REPLY(uint32_t{rd(reg::kRxLength) - 16}), "rx_length = %lu\n"},
    {64, SET(wr(reg::kTrxSwFpga, c.lo())), board(reg::kTrxSwFpga), "trxsw_fpga_enable = %lu\n"},
    {65, SET(wr(reg::kTxOnAhead, c.lo())), board(reg::kTxOnAhead), "tx_on_ahead = %lu\n"},
    {66, SET(wr(reg::kTxOffDelay, c.lo())), board(reg::kTxOffDelay), "tx_off_delay = %lu\n"},
    {70, act(buffer_depth), board(reg::kRxBufferDepth), "rx buffer depth=%lu\n"},
    {71, none, fn(lowest_rate), "min bb_samp_freq = %luHz\n"},
    {72, none, REPLY(uint64_t{dev_state().rxIqRates_kHz[0]} * 1000), "max bb_samp_freq = %luHz\n"},
    {73, none, constant(75'000'000), "min rf_lo_freq = %luHz\n"},
    {74, none, constant(6'000'000'000), "max rf_lo_freq = %luHz\n"},
    {75, none, constant(75'000'000), "min rf_lo_freq = %luHz\n"},
    {76, none, constant(6'000'000'000), "max rf_lo_freq = %luHz\n"},
    {77, none, constant(0), "min tx_att = %lumdB\n"},
    {78, none, constant(kTxAttenChipMax), "max tx_att = %lumdB\n"},
    {79, none, constant(0), "min rx_gain = %ludB\n"},
    {80, none, constant(30), "max rx_gain = %ludB\n"},
    {81, none, REPLY(temperature()), nullptr},
    {100, none, board(reg::kBuildDate), "FPGA firmware version = 0x%lx\n"},
    {101, none, board(reg::kBuildDate), "Software firmware version = 0x%lx\n"},
    {102, none, board(reg::kModelCode), "The SDR model = 0x%lx\n"},
    {103, none, REPLY(headless() ? 4 : 2), "The max RF channel is %lu\n"},
    {128, none, constant(0), "ACC card version = 0x%lx\n"},
    {129, none, constant(1), "The num of devices = %lu\n"},
    {130, none, fn(pcie_link), nullptr},
    {131, none, board(reg::kBuildDate), "ACC card firmware coding date = 0x%lx\n"},
});

#undef SET
#undef REPLY

// Row of each command number; numbers without one take the reserved branch.
constexpr std::array<int16_t, 256> kIndex = [] {
    std::array<int16_t, 256> idx{};
    // Row 0 is a valid index, so -1 marks the numbers without a row.
    idx.fill(-1);
    for (size_t i = 0; i < kRows.size(); ++i) idx[kRows[i].num] = static_cast<int16_t>(i);
    return idx;
}();

// An unknown number returns before anything is touched. For a known one the set comes first and
// the reply follows even when the set was refused, so the caller then gets the current value.
std::optional<uint64_t> handle(const cmd_call &c) {
    const int16_t i = kIndex[c.num];
    if (i < 0) return std::nullopt;
    const Row &row = kRows[static_cast<size_t>(i)];
    if (c.set()) {
        if (row.set.refusal != nullptr)
            TLOG(LOG_DEBUG, "%s", row.set.refusal);
        else if (row.set.fn != nullptr)
            row.set.fn(c);
    }
    uint64_t reply = 0;
    switch (row.reply.kind) {
    case Reply::kConst: reply = row.reply.value; break;
    case Reply::kReg: reply = rd(static_cast<uint32_t>(row.reply.value)); break;
    case Reply::kFn: reply = row.reply.fn(c); break;
    }
    if (row.log != nullptr) TLOG(LOG_DEBUG, row.log, static_cast<ulong>(reply));
    return reply;
}

// Logs the call and produces no reply value.
void reserved(const cmd_call &c) {
    TLOG(LOG_DEBUG, "ad9361_id=%d,wr_rdn=%d,cmd_num=%d\n", c.chip, c.wr_rdn, c.num);
    TLOG(LOG_DEBUG, "error:This cmd is reserved for future use!\n");
}

}  // namespace

int hvl3900_intr_irq_proc(int dev_index, uint8_t ad9361_id, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf,
                          uint32_t cmd_len) {
    // dev_index matters to command 43, which compares it with the stored device id; the other
    // handlers here work on the current board context.
    return firmware::run_cmd(dev_index, ad9361_id, wr_rdn, cmd_num, cmd_buf, cmd_len, handle, reserved);
}

}  // namespace tamlo::hvl3900
