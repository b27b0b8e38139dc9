/*
 * Drives the board's SPI chips by polling the controller registers, and computes the words and
 * counters they need. Every transfer ends in _spi_read, which exchanges bytes in place; the AD5683
 * and ADF4002 are sent 24-bit words, while the AD9361 driver enters through the hook at the end.
 * The controller comes from the current context, so one must be installed, and _spi_init must have
 * set the clock phase for the chip addressed.
 */
#include "firmware/q730/q730_platform.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/log.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/poll.h"
#include "firmware/window.h"

namespace tamlo::q730 {
namespace {

using namespace tamlo::fpga;

constexpr uint32_t kCtlStart = 0x1E6;    // inhibit, manual select, both FIFO resets, master, enable
constexpr uint32_t kCtlShift = 0x86;     // manual select, master, enable: the byte goes out
constexpr uint32_t kCtlHold = 0x186;     // inhibit again
constexpr uint32_t kCtlIdle = 0x180;     // inhibit, manual select; controller disabled
// Select lines are active low, so four ones release four chips.
constexpr uint32_t kAllDeselected = 0x0F;
constexpr uint32_t kSpiGieOffset = 0x1C;

uint32_t spi_base() { return ad9361_context->spi_instance.BaseAddr; }
uint32_t spi_rd(uint32_t reg) { return callback_reg_recv(spi_base() + reg); }
void spi_wr(uint32_t reg, uint32_t v) { callback_reg_send(spi_base() + reg, v); }

}  // namespace

// May be called on a controller that is already running, to change the clock phase, so it stops it
// before applying the configuration again.
int _spi_init(uint16_t device_id, uint32_t clock_phase, uint32_t unused) {
    (void)unused;
    XSpi *spi = &ad9361_context->spi_instance;
    XSpi_Initialize(spi, device_id);
    XSpi_Stop(spi);
    const XSpi_Config *cfg = XSpi_LookupConfig(device_id);
    if (cfg != nullptr) XSpi_CfgInitialize(spi, cfg, cfg->BaseAddress);
    XSpi_SetOptions(spi, clock_phase ? kSpiOptMaster | kSpiOptClockPhase | kSpiOptManualSlaveSelect
                                     : kSpiOptMaster | kSpiOptManualSlaveSelect);
    XSpi_Start(spi);
    // Has to follow XSpi_Start, which turns the global interrupt on.
    callback_reg_send(spi->BaseAddr + kSpiGieOffset, 0);  // polled: no interrupt is serviced
    XSpi_SetSlaveSelect(spi, 1);
    return 0;
}

// SPI is full duplex: each byte of buf goes out and is replaced by the byte that came in. After a
// timeout at byte i, the bytes before i are replies and the rest still hold what was to be sent.
int _spi_read(const spi_record *spi, uint8_t *buf, uint32_t n) {
    // The control constants lack the clock phase, so it is carried over; otherwise the first write
    // would undo the mode chosen in _spi_init.
    const uint32_t k = spi_rd(spi_reg::kControl) & spi_ctl::kClockPhase;
    // The FIFO resets drop leftovers of an earlier transfer, so the byte read after shift i
    // belongs to byte i.
    spi_wr(spi_reg::kControl, k | kCtlStart);
    spi_wr(spi_reg::kSlaveSelect, spi_select_pattern(spi->id_no));
    for (uint32_t i = 0; i < n; ++i) {
        spi_wr(spi_reg::kTxData, buf[i]);
        spi_wr(spi_reg::kControl, k | kCtlShift);
        if (!poll_until([] { return (spi_rd(spi_reg::kStatus) & spi_sts::kTxEmpty) != 0; })) {
            // The byte never finished: release the chip and leave the controller idle.
            spi_wr(spi_reg::kSlaveSelect, kAllDeselected);
            spi_wr(spi_reg::kControl, k | kCtlIdle);
            TLOG(LOG_ERROR, "_spi_read timeout\n");
            return -110;
        }
        spi_wr(spi_reg::kControl, k | kCtlHold);
        buf[i] = static_cast<uint8_t>(spi_rd(spi_reg::kRxData));
    }
    spi_wr(spi_reg::kSlaveSelect, kAllDeselected);
    spi_wr(spi_reg::kControl, k | kCtlIdle);
    return 0;
}

// The reply starts after the command bytes: with m = 2 and q = 1, three bytes are exchanged and in
// gets the third. Zeros are clocked out during the reply. in is written even after a timeout, so
// check the result before using it.
int _spi_write_then_read(const spi_record *spi, const uint8_t *out, uint32_t m, uint8_t *in, uint32_t q) {
    // m is tested first, so the subtraction cannot wrap.
    if (m > kSpiMaxBytes || q > kSpiMaxBytes - m) return -22;
    std::array<uint8_t, kSpiMaxBytes> buf{};
    if (m > 0) std::memcpy(buf.data(), out, m);
    const int rc = _spi_read(spi, buf.data(), m + q);
    if (q > 0) std::memcpy(in, buf.data() + m, q);
    return rc;
}

// Sends the most significant byte first; the bytes clocked in are dropped.
int _spi_write24(const spi_record *spi, uint32_t word) {
    uint8_t b[3] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    _spi_read(spi, b, 3);
    return 0;
}

int _auxdac_update_register(const spi_record *spi, uint32_t mv) {
    if (mv > kAuxdacFullScaleMv) {
        TLOG(LOG_ERROR, "auxdac setting value error!\n");
        return -1;
    }
    TLOG(LOG_DEBUG, "auxdac %dmV\n", static_cast<int>(mv));
    // Full scale gives 65 536, one past the 16 bits the word carries: keep it at the top code.
    const uint32_t code = std::min<uint32_t>(mv * 65536u / kAuxdacFullScaleMv, 0xFFFF);
    TLOG(LOG_DEBUG, "auxdac %d\n", static_cast<int>(code));
    // The top four bits are the command and the code sits in bits 4 to 19: code 0x8000 gives
    // 0x380000.
    _spi_write24(spi, 0x300000u | ((code << 4) & 0xFFFF0u));
    return 0;
}

// Nonzero sets bits 17 and 18, the AD5683's power-down pair, which puts its output in three-state;
// zero selects normal operation.
int _auxdac_pd_register(const spi_record *spi, uint32_t three_state) {
    _spi_write24(spi, three_state ? 0x460000u : 0x400000u);
    return 0;
}

// The two lowest bits address the latch: 3 initialization, 2 function, 0 R, 1 N, written in that
// order. internal sets bit 8, which three-states the charge pump and leaves the VCXO to the DAC. R
// = 1 is sent as 0x4, N = 4 as 0x401.
int _adf4002_config(const spi_record *spi, uint32_t internal, uint16_t ncount, uint16_t rcount) {
    _spi_write24(spi, internal ? 0x1F8193u : 0x1F8093u);
    _spi_write24(spi, internal ? 0x1F8192u : 0x1F8092u);
    _spi_write24(spi, (uint32_t{rcount} & kAdf4002MaxR) << 2);
    _spi_write24(spi, ((uint32_t{ncount} & kAdf4002MaxN) << 8) | 1u);
    return 0;
}

// Binary GCD: shared factors of two are counted and put back at the end. For 12 and 8, shift
// becomes 2, the odd parts reduce to 1, and the result is 4. The zero checks matter because
// stripping twos from 0 would never end.
uint32_t Stein(uint32_t a, uint32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    unsigned shift = 0;
    while (((a | b) & 1u) == 0) {
        a >>= 1;
        b >>= 1;
        ++shift;
    }
    while ((a & 1u) == 0) a >>= 1;
    do {
        while ((b & 1u) == 0) b >>= 1;
        // The swap keeps b at least as large as a, so the subtraction cannot wrap; odd minus odd
        // is even, so b shrinks further on the next pass.
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b != 0);
    return a << shift;
}

// On -1 neither counter is written.
int _adf4002_calc_gcd(uint32_t ref_hz, uint16_t *ncount, uint16_t *rcount) {
    if (ref_hz == 0 || ref_hz >= 0x80000000u) {
        TLOG(LOG_ERROR, "adf4002 invalid reference %u\n", ref_hz);
        return -1;
    }
    uint32_t g = Stein(ref_hz, kVcxoHz);
    TLOG(LOG_DEBUG, "gcd = %d\n", static_cast<int>(g));
    // Dividing g by a factor multiplies N and R by it, so their ratio stays the same while the
    // phase detector frequency drops.
    while (g > kPfdLimitHz) {
        if (g % 2 == 0)
            g /= 2;
        else if (g % 3 == 0)
            g /= 3;
        else if (g % 5 == 0)
            g /= 5;
        else
            break;
    }
    const uint32_t n = kVcxoHz / g, r = ref_hz / g;
    TLOG(LOG_DEBUG, "pfd=%d, ncount=%d, rcount=%d\n", static_cast<int>(g), static_cast<int>(n), static_cast<int>(r));
    // Checked before the values are narrowed to 16 bits.
    if (n > kAdf4002MaxN || r > kAdf4002MaxR) {
        TLOG(LOG_ERROR, "adf4002 counters out of range N=%u R=%u\n", n, r);
        return -1;
    }
    *ncount = static_cast<uint16_t>(n);
    *rcount = static_cast<uint16_t>(r);
    return 0;
}

int ad9361_board_spi(ad9361::ad9361_spi_dev *spi, const uint8_t *out, uint8_t m, uint8_t *in, uint8_t q) {
    return _spi_write_then_read(spi, out, m, in, q);
}

// Uses the current context's GPIO configuration, so gpio_config must be set before the driver
// starts.
void ad9361_board_reset_pin(int pin, int level) {
    _gpio_set_value(get_ad9361_gpio_config(), static_cast<uint32_t>(pin), static_cast<uint32_t>(level));
}

}  // namespace tamlo::q730
