/*
 * Runs one host command on the Q730 board by looking its number up in a table and calling that
 * row's handlers. The entry point passes the raw arguments to firmware::run_cmd along with two
 * callbacks: execute for the command itself and reserved for numbers without a row. execute
 * selects the AD9361 SPI setting, runs the row's setter on a set, then produces the reply and logs
 * it, so a set normally answers with the value read back afterwards. State lives in the current
 * board context, the FPGA registers and one temperature variable, so the context must be installed
 * before the call. Handlers that talk to the other SPI chips must put the AD9361 setting back
 * before they return.
 */
#include "firmware/q730/ad9361_intr_irq_proc.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <optional>

#include "common/delay.h"
#include "common/log.h"
#include "firmware/block_map.h"
#include "firmware/cmd_contract.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/xadc.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/q730/ad9361_para.h"
#include "firmware/q730/main_init_ad9361.h"
#include "firmware/q730/q730_platform.h"

namespace tamlo::q730 {
namespace {

namespace reg = tamlo::board_reg;
using namespace tamlo::ad9361;

// One command as the processor sees it.
using Call = firmware::cmd_call;

// The window offset is fetched from the current context on every access, so a change of context
// redirects these helpers at once and no base address may be cached across commands.
uint32_t rd(uint32_t offset) { return reg::read(get_ad9361_axi_lite_addr(), offset); }
void wr(uint32_t offset, uint32_t value) { reg::write(get_ad9361_axi_lite_addr(), offset, value); }
// Two words as one 64-bit value, the low word read first.
uint64_t rd64(uint32_t low, uint32_t high) {
    // The low word gets its own statement because C++ does not fix the order in which the operands
    // of | are evaluated; in a single expression the high word could be read first. A low word of
    // 1 and a high word of 2 give 0x200000001.
    const uint32_t l = rd(low);
    return uint64_t{rd(high)} << 32 | l;
}
// Keeps the two's complement bits, so a reader that treats the 64-bit reply as signed gets the
// negative value back: -5 becomes 0xFFFFFFFFFFFFFFFB.
uint64_t sext(int64_t v) { return static_cast<uint64_t>(v); }
// Must not be null when a radio command runs: the register access handlers and row 16 dereference
// it directly. ad9361_free sets the context's pointer to nullptr.
ad9361_rf_phy *phy() { return get_ad9361_rf_phy(); }

// ---- Actions of their own --------------------------------------------------------------------

void tx_stop_sequence() {
    // Cyclic mode is cleared before the run bit drops, so the restart 1 ms later does not come up
    // cyclic again. The run register ends at 1: this restarts the transmit path rather than
    // leaving it off.
    wr(reg::kTxCyclic, 0);
    wr(reg::kTxRun, 0);
    mdelay(1);
    wr(reg::kTxRun, 1);
}

// A nonzero value goes straight to the cyclic register whether or not a cycle is running. Zero
// means stop, and only a stop that finds the register at kTxCyclicRunning takes the slower path
// with the 10 ms wait.
void tx_cyclic_control(const Call &c) {
    if (rd(reg::kTxCyclic) == kTxCyclicRunning) {
        if (c.v != 0) {
            wr(reg::kTxCyclic, c.lo());
            return;
        }
        // The register must leave its running value before tx_stop_sequence clears it; going there
        // directly would cut the waveform off in mid-cycle.
        wr(reg::kTxCyclic, 1);  // let the running cycle finish first
        mdelay(10);
        TLOG(LOG_DEBUG, "fenrik_tx_cyclic_enable stop\n");
        tx_stop_sequence();
        return;
    }
    if (c.v != 0)
        wr(reg::kTxCyclic, c.lo());
    else
        tx_stop_sequence();
}

void rx_channel_enable(const Call &c) {
    if (c.lo() > 15) set_ad9361_dev_id(1);
    const uint32_t dev = get_ad9361_dev_id();
    // The registers are touched only when the selected sub-device is the one this command arrived
    // for; otherwise the set does nothing and the reply still reports the current mask.
    if (static_cast<int64_t>(dev) != c.dev_index) return;
    // Each sub-device owns four bits of the value, lowest first: with dev 1, 0x30 >> 4 gives mask
    // 3, and with dev 0, 0x5 gives mask 5.
    const uint32_t n = static_cast<uint32_t>(c.v >> (4 * dev)) & 0xF;
    wr(reg::kRxChanEn, n);
    wr(reg::kRxDevId, dev);
    // Written last, so reception is enabled with the mask and device id already in place. An empty
    // mask turns it off.
    wr(reg::kRxEnable, n != 0 ? 1 : 0);
}

// Sets the VCXO tuning voltage in millivolts. The controller is switched to setting 0 for the
// AD5683 and back to 1, the setting execute selects for AD9361 traffic; without the second switch,
// later AD9361 accesses in the same command would run with the wrong one. The context's auxdac1 is
// not updated here, so callers store the voltage themselves.
void auxdac_to(uint32_t mv) {
    _spi_init(kQ730DeviceId, 0);
    _auxdac_update_register(set_ad9361_ad5683_spi(), mv);
    _spi_init(kQ730DeviceId, 1);
}

// Only stores the counters; they reach the ADF4002 when reference_select calls _adf4002_config.
// The results go to locals first, so a frequency with no usable divider pair leaves N, R and the
// stored frequency consistent with one another. Its row has `both` set, so it also runs on a get,
// taking the frequency from the command value.
void reference_counters(const Call &c) {
    uint16_t n = 0, r = 0;
    if (_adf4002_calc_gcd(c.lo(), &n, &r) != 0) return;  // logged; the counters in force stay
    *set_ad9361_ncount() = n;
    *set_ad9361_rcount() = r;
    *set_ad9361_refclk_ext() = c.lo();
}

void ad9361_register_write(const Call &c) {
    if (c.len != 8) return;  // a narrower value carries no data byte: a read
    // The low word is the register address and bits 32-39 are the data: 0x1200000037 writes 0x12
    // to register 0x037. The row's reply then reads the same register back.
    ad9361_spi_write(phy()->spi, c.lo(), static_cast<uint8_t>(c.v >> 32));
}

uint64_t ad9361_register_read(const Call &c) {
    const int value = ad9361_spi_read(phy()->spi, c.lo());
    // A failed SPI read is answered with 0, which the host cannot tell from a register that holds
    // 0.
    return value < 0 ? 0 : static_cast<uint64_t>(value & 0xFF);
}

// The system monitor's reading, kept for the log line, which shows it unrounded.
float fpga_temp_read = 0;

uint64_t fpga_temperature() {
    xadc_read_temp(&fpga_temp_read, get_ad9361_SysMonInst());
    // The cast drops the fraction towards zero, so 45.9 is answered as 45 and -3.7 as -3. The log
    // line uses the stored float, which is why the reply has to run before the log.
    return sext(static_cast<int64_t>(fpga_temp_read));
}

// Applies the rate held in the context, so callers store a new rate there first. kDdr3Ready is
// held at 0 while the AD9361 is retuned. The FPGA is told the rate and four times the rate only
// afterwards: 40 MHz gives a sample clock value of 160,000,000.
void rate_change() {
    wr(reg::kDdr3Ready, 0);
    ad9361_set_sample(phy(), set_ad9361_sample_rate());
    wr(reg::kDdr3Ready, 1);
    wr(reg::kSampleRate, get_ad9361_sample_rate());
    wr(reg::kSampleClock, 4 * get_ad9361_sample_rate());
}

void reference_select(const Call &c) {
    const uint32_t external = c.lo() & 1;
    // Only bit 0 of the value counts, and asking for the source already in use returns here, so
    // the LOs are not interrupted for nothing.
    if (external == get_ad9361_ref_ext_en()) return;
    // The reference is switched between this LO power call and the matching one at the end. The
    // last _spi_init must come before that second call, which addresses the AD9361 again.
    ad9361_set_trx_lo_powerdown(phy(), 1, 1);
    set_ad9361_ref_ext_en(external);
    _spi_init(kQ730DeviceId, 0);
    _auxdac_pd_register(set_ad9361_ad5683_spi(), external);
    _spi_init(kQ730DeviceId, 0);
    // The two chips get opposite flags: external 1 passes 1 to the AD5683 power-down call and 0
    // here, internal passes 0 and 1. The counters are those last stored by reference_counters.
    _adf4002_config(set_ad9361_adf4002_spi(), external == 0 ? 1 : 0, get_ad9361_ncount(), get_ad9361_rcount());
    _spi_init(kQ730DeviceId, 1);
    ad9361_set_trx_lo_powerdown(phy(), 2, 2);
}

// At this rate the sample clock is 245.76 MHz, so one count in a one-second PPS interval is about
// 4 ppb, fine enough for the 80 ppb target.
constexpr uint32_t kTrimRate = 61'440'000;
constexpr int kTrimPasses = 5;
// trim_voltage divides by a literal 10.0f to get the slope per millivolt; that number has to
// change together with this one.
constexpr int64_t kTrimStepMv = 10;

// Both ends are allowed, 1200 and 2000 mV. trim_voltage checks each new voltage here before it is
// sent to the DAC.
bool in_trim_range(int64_t mv) { return mv >= kAuxdacLowMv && mv <= kAuxdacHighMv; }

// Where the trim left the tuning voltage, and whether it gave up on the way.
struct TrimResult {
    int64_t mv;
    bool gave_up;
};

// Walks the VCXO tuning voltage until the sample count per PPS interval is within 80 ppb of
// the expected one: each pass measures the slope with a 10 mV step, then jumps by the voltage
// the slope says is off. Gives up (the voltage back where it was) after five passes, on a count
// that does not react, or before leaving the trusted voltage range.
TrimResult trim_voltage(int64_t a, int64_t u, int64_t tol) {
    const int64_t start = a;
    if (tol > 999) return {a, false};
    for (int pass = 0; pass < kTrimPasses; ++pass) {
        const int64_t c0 = rd(reg::kPpsSampleCount), d = c0 - u;
        TLOG(LOG_DEBUG, "auxdac=%ld,sample_cnt=%ld,sample_delta=%ld\n", static_cast<long>(a), static_cast<long>(c0),
             static_cast<long>(d));
        // A count already within tolerance ends the trim; on the first pass this happens without
        // any DAC write.
        if (std::llabs(d) <= tol) return {a, false};
        if (!in_trim_range(a + kTrimStepMv)) break;
        a += kTrimStepMv;
        auxdac_to(static_cast<uint32_t>(a));
        // The expected count equals the clock in Hz, so a PPS interval lasts one second. Three
        // seconds let at least one whole interval pass at the new voltage; an earlier read could
        // still count samples taken at the old one.
        mdelay(3000);
        const int64_t c1 = rd(reg::kPpsSampleCount), step = c1 - c0;
        TLOG(LOG_DEBUG, "auxdac=%ld,sample_cnt=%ld,sample_delta_step=%ld\n", static_cast<long>(a),
             static_cast<long>(c1), static_cast<long>(step));
        // A zero step would make the slope zero and the division below meaningless.
        if (step == 0) break;
        const float per_mv = static_cast<float>(step) / 10.0f;
        // The error is taken at the stepped voltage, so the jump starts from there as well.
        // Example: at 1500 mV the count is 300 high and at 1510 mV 500 high; the step is 200, the
        // slope 20 per mV, n is 25 and the new voltage 1485 mV. A negative slope works too, as the
        // sign of n follows it.
        const int64_t n = std::lround(static_cast<float>(c1 - u) / per_mv);
        if (!in_trim_range(a - n)) break;
        a -= n;
        auxdac_to(static_cast<uint32_t>(a));
        mdelay(3000);
        const int64_t c2 = rd(reg::kPpsSampleCount);
        TLOG(LOG_DEBUG, "auxdac=%ld,sample_cnt=%ld,abs_sample_delta=%ld\n", static_cast<long>(a),
             static_cast<long>(c2), static_cast<long>(std::llabs(c2 - u)));
        if (std::llabs(c2 - u) <= tol) return {a, false};
    }
    TLOG(LOG_ERROR, "auxdac trim failed\n");
    // The DAC may hold a stepped voltage by now, so the starting one is written back before it is
    // returned.
    auxdac_to(static_cast<uint32_t>(start));
    return {start, true};
}

// Runs in both directions; the reply is 1 when the trim gave up (the starting voltage is then
// what gets stored), else 0.
uint64_t reference_trim(const Call &c) {
    // Blocks for a long time: about 2 s of set-up plus up to five passes with two 3 s waits each,
    // some 32 s in all at worst.
    const int64_t start = get_ad9361_auxdac1();
    // A local copy, so that the context keeps the user's sample rate and rate_change can restore
    // it at the end.
    uint32_t trim_rate = kTrimRate;
    wr(reg::kDdr3Ready, 0);
    ad9361_set_sample(phy(), &trim_rate);
    wr(reg::kDdr3Ready, 1);
    wr(reg::kSampleRate, kTrimRate);
    wr(reg::kSampleClock, 4 * kTrimRate);
    const int64_t u = rd(reg::kSampleClock);
    // 80 ppb of the expected count, rounded up: 245,760,000 x 80 is 19,660,800,000, which gives a
    // tolerance of 20 counts. The 64-bit type is needed because that product does not fit in 32
    // bits.
    const int64_t tol = (u * 80 + 999'999'999) / 1'000'000'000;
    // The command value chooses the PPS source to trim against; the one in force is saved here and
    // put back once the voltage is stored.
    const uint32_t saved_pps = rd(reg::kPpsSource);
    mdelay(10);
    wr(reg::kPpsSource, c.lo());
    TLOG(LOG_DEBUG, "get auxdac = %ld\n", static_cast<long>(start));
    // Lets the newly selected PPS source complete an interval before trim_voltage takes its first
    // count.
    mdelay(2000);
    const TrimResult trim = trim_voltage(start, u, tol);
    const int64_t a = trim.mv;

    set_ad9361_auxdac1(static_cast<uint32_t>(a));
    TLOG(LOG_DEBUG, "after auxdac = %ld\n", static_cast<long>(a));
    XIic *iic = get_ad9361_IicInstance();
    // The voltage is stored low byte first: 1482 mV is 0x05CA, so 0xCA goes to address 0 and 0x05
    // to address 1. Each write is followed by 10 ms for the EEPROM's internal write cycle, during
    // which it may not answer.
    i2c_reg_write(iic, fpga::kEepromAddress, 0, static_cast<uint8_t>(a & 0xFF));
    mdelay(10);
    i2c_reg_write(iic, fpga::kEepromAddress, 1, static_cast<uint8_t>(a >> 8));
    mdelay(10);
    const uint32_t m = eeprom_read_mv(iic);
    TLOG(LOG_INFO, "auxdac value read from eeprom %d\n", static_cast<int>(m));
    // The context takes what the EEPROM returned, passed through trusted_mv, so it matches what
    // can be read back later. A reading of 0 leaves the trimmed value set above.
    if (m != 0) set_ad9361_auxdac1(trusted_mv(m));
    TLOG(LOG_DEBUG, "auxdac = %ld\n", static_cast<long>(get_ad9361_auxdac1()));
    wr(reg::kPpsSource, saved_pps);
    TLOG(LOG_DEBUG, "ppsmode = %ld\n", static_cast<long>(saved_pps));
    // Returns the radio and the FPGA registers from the trim rate to the rate in the context,
    // which the next call then refreshes with the rate the driver reports.
    rate_change();
    ad9361_get_tx_sampling_freq(phy(), set_ad9361_sample_rate());
    TLOG(LOG_DEBUG, "sample_freq = %luHz\n\r", static_cast<unsigned long>(get_ad9361_sample_rate()));
    return trim.gave_up ? 1 : 0;
}

// Turns a driver getter with an out pointer into a reply value. T must be the type the getter
// writes. The value starts at zero and the getter's return code is dropped, so a getter that fails
// without writing yields 0. A negative int32_t is sign-extended by the cast.
template <class T, class Get>
uint64_t read_back(Get get) {
    T value{};
    get(&value);
    return static_cast<uint64_t>(value);
}

// Two per-channel counters, the pair's channels 2 id and 2 id + 1.
void log_pair(const char *dir, const char *what, uint8_t id, uint64_t reply) {
    // Matches the packing of rd64: the low word belongs to the even channel and the high word to
    // the odd one, so id 1 logs channels 2 and 3.
    const auto lo = static_cast<long>(static_cast<uint32_t>(reply)), hi = static_cast<long>(reply >> 32);
    TLOG(LOG_DEBUG, "%s%d %s cycls = %ld\n\r", dir, 2 * id, what, lo);
    TLOG(LOG_DEBUG, "%s%d %s cycls = %ld\n\r", dir, 2 * id + 1, what, hi);
}

// ---- The table -------------------------------------------------------------------------------

struct Row {
    // Must be unique in the table, since a later row with the same number would replace the
    // earlier one in kIndex. Each row also needs a `reply`: execute calls it without a null check,
    // unlike `set` and `log`.
    uint8_t num;
    void (*set)(const Call &);                   // nullptr: nothing
    uint64_t (*reply)(const Call &);             // produced in both directions
    void (*log)(const Call &, uint64_t reply);   // nullptr: no line
    bool both = false;                           // `set` acts on a get too
};

// The lambdas capture nothing, so they convert to the plain function pointers of Row and the table
// can be constexpr. The arguments are evaluated when a command runs, and may use `c` and the
// finished reply `r`.
#define ROW_LOG(...) [](const Call &c, uint64_t r) { (void)c, (void)r; TLOG(LOG_DEBUG, __VA_ARGS__); }
// Takes a single macro argument, so a comma in the expression must sit inside parentheses, as it
// does in the read_back calls.
#define REPLY(expr) [](const Call &c) -> uint64_t { (void)c; return (expr); }
// Several statements may be given, separated by semicolons; commas are bound by the same rule as
// in REPLY.
#define SET(stmt) [](const Call &c) { (void)c; stmt; }

// Row order is free, because lookup goes through kIndex. A nullptr setter makes a set behave like
// a get. Rows that only answer 0 still count as known commands and do not reach the reserved
// branch. Attenuation is in mdB and is logged divided by 1000, so 20,000 shows as 20. Command 70
// clamps its value, so a request for 1000 writes 30,000 and the reply read from the register shows
// it.
constexpr auto kRows = std::to_array<Row>({
    {1, ad9361_register_write, ad9361_register_read,
     ROW_LOG("id_no%d, reg[%lx] = %d\n\r", 0, static_cast<unsigned long>(c.lo()), static_cast<int>(r))},
    {2, SET(ad9361_set_tx_lo_freq(phy(), c.v)),
     REPLY(read_back<uint64_t>([](uint64_t *o) { ad9361_get_tx_lo_freq(phy(), o); })),
     ROW_LOG("id_no%d, tx_lo_freq = %lluHz\n\r", 0, static_cast<unsigned long long>(r))},
    {3, SET(*set_ad9361_sample_rate() = c.lo(); rate_change()),
     REPLY(read_back<uint32_t>([](uint32_t *o) { ad9361_get_tx_sampling_freq(phy(), o); })),
     ROW_LOG("id_no%d, sample_freq = %lluHz\n\r", 0, static_cast<unsigned long long>(r))},
    {4, SET(ad9361_set_tx_rf_bandwidth(phy(), c.lo())),
     REPLY(read_back<uint32_t>([](uint32_t *o) { ad9361_get_tx_rf_bandwidth(phy(), o); })),
     ROW_LOG("id_no%d,tx_rf_bandwidth = %lluHz\n\r", 0, static_cast<unsigned long long>(r))},
    {5, SET(ad9361_set_tx_attenuation(phy(), 0, c.lo())),
     REPLY(read_back<uint32_t>([](uint32_t *o) { ad9361_get_tx_attenuation(phy(), 0, o); })),
     ROW_LOG("id_no%d,tx_tx_att1 = %lludB\n\r", 0, static_cast<unsigned long long>(r / 1000))},
    {6, SET(ad9361_set_tx_attenuation(phy(), 1, c.lo())),
     REPLY(read_back<uint32_t>([](uint32_t *o) { ad9361_get_tx_attenuation(phy(), 1, o); })),
     ROW_LOG("id_no%d,tx_tx_att2 = %lludB\n\r", 0, static_cast<unsigned long long>(r / 1000))},
    {7, nullptr, REPLY(read_back<uint8_t>([](uint8_t *o) { ad9361_get_tx_fir_en_dis(phy(), o); })),
     ROW_LOG("id_no%d,tx_fir_en = %d\n\r", 0, static_cast<int>(r))},
    {8, SET(ad9361_set_rx_lo_freq(phy(), c.v)),
     REPLY(read_back<uint64_t>([](uint64_t *o) { ad9361_get_rx_lo_freq(phy(), o); })),
     ROW_LOG("id_no%d,rx_lo_freq = %lluHz\n\r", 0, static_cast<unsigned long long>(r))},
    {9, SET(ad9361_set_rx_rf_bandwidth(phy(), c.lo())),
     REPLY(read_back<uint32_t>([](uint32_t *o) { ad9361_get_rx_rf_bandwidth(phy(), o); })),
     ROW_LOG("id_no%d,rx_rf_bandwidth = %luHz\n\r", 0, static_cast<unsigned long>(r))},
    {10, SET(ad9361_set_rx_gain_control_mode(phy(), 0, static_cast<uint8_t>(c.v))),
     REPLY(read_back<uint8_t>([](uint8_t *o) { ad9361_get_rx_gain_control_mode(phy(), 0, o); })),
     ROW_LOG("id_no%d,rx1_gain_control_mode = %d\n\r", 0, static_cast<int>(r))},
    {11, SET(ad9361_set_rx_gain_control_mode(phy(), 1, static_cast<uint8_t>(c.v))),
     REPLY(read_back<uint8_t>([](uint8_t *o) { ad9361_get_rx_gain_control_mode(phy(), 1, o); })),
     ROW_LOG("id_no%d,rx2_gain_control_mode = %d\n\r", 0, static_cast<int>(r))},
    {12, SET(ad9361_set_rx_rf_gain(phy(), 0, static_cast<int32_t>(static_cast<int32_t>(c.lo())))),
     REPLY(sext(static_cast<int64_t>(read_back<int32_t>([](int32_t *o) { ad9361_get_rx_rf_gain(phy(), 0, o); })))),
     ROW_LOG("id_no%d,rx1_rf_gain = %lddB\n\r", 0, static_cast<long>(static_cast<int64_t>(r)))},
    {13, SET(ad9361_set_rx_rf_gain(phy(), 1, static_cast<int32_t>(static_cast<int32_t>(c.lo())))),
     REPLY(sext(static_cast<int64_t>(read_back<int32_t>([](int32_t *o) { ad9361_get_rx_rf_gain(phy(), 1, o); })))),
     ROW_LOG("id_no%d,rx2_rf_gain = %lddB\n\r", 0, static_cast<long>(static_cast<int64_t>(r)))},
    {14, SET(ad9361_set_trx_fir_en_dis(phy(), static_cast<uint8_t>(c.v))),
     REPLY(read_back<uint8_t>([](uint8_t *o) { ad9361_get_rx_fir_en_dis(phy(), o); })),
     ROW_LOG("id_no%d, rx_fir_en = %lld\n", 0, static_cast<long long>(r))},
    {15, SET(wr(reg::kRxRamp, c.lo())), REPLY(rd(reg::kRxRamp)),
     ROW_LOG("rx_ramp = %lld\n\r", static_cast<long long>(r))},
    {16, SET(ad9361_set_rx_lo_int_ext(phy(), static_cast<uint8_t>(c.v))), REPLY(phy()->pdata->ext_rx_lo),
     ROW_LOG("id_no%d,rx_lo_int_ext = %d\n\r", 0, static_cast<int>(r))},
    {17, reference_counters, REPLY(0), ROW_LOG("refclk_ext = %ld\n\r", static_cast<long>(get_ad9361_refclk_ext())),
     true},
    {18, nullptr, reference_trim, nullptr},  // the trim is the reply: it runs in both directions
    {19,
     SET(_gpio_set_value(get_ad9361_gpio_config(), 2, c.lo()); set_ad9361_trx_sw(c.lo())),
     REPLY(get_ad9361_trx_sw()), ROW_LOG("TRX_SW = %d\n\r", static_cast<int>(r))},
    {20, reference_select, REPLY(get_ad9361_ref_ext_en()),
     ROW_LOG("REF_SELECT = %d ( 0=internal clock; 1=external clock )\n", static_cast<int>(r))},
    {21, SET(TLOG(LOG_DEBUG, "doesn't support set vco select!\n")), REPLY(get_ad9361_auxdac1()), nullptr},
    {22, SET(wr(reg::kPpsSource, c.lo())), REPLY(rd(reg::kPpsSource)),
     ROW_LOG("PPS mode = %d ( 0=internal logic gen pps; 1=GPS pps; )\n\r", static_cast<int>(r))},
    {23,
     SET(wr(reg::kTimestampStart, c.lo());
         if ((c.v & 1) == 0) TLOG(LOG_DEBUG, "mtime_start=0,rx_chan_en = %lx\n\r",
                                  static_cast<unsigned long>(rd(reg::kRxChanEn)))),
     REPLY(rd(reg::kTimestampStart)), ROW_LOG("mtime_start = %d\n\r", static_cast<int>(r))},
    {24, tx_cyclic_control, REPLY(rd(reg::kTxCyclic)),
     ROW_LOG("fenrik_tx_cyclic_enable = %d\n\r", static_cast<int>(r))},
    {25, SET(auxdac_to(c.lo()); set_ad9361_auxdac1(c.lo())), REPLY(get_ad9361_auxdac1()),
     ROW_LOG("id_no%d,auxdac1_value = %ld\n\r", 0, static_cast<long>(r))},
    {26, SET(TLOG(LOG_DEBUG, "ad9371 doesn't support set ext_lo_freq!\n")), REPLY(0),
     ROW_LOG("ext lo = %d\n\r", static_cast<int>(c.lo()))},
    {27,
     SET(_gpio_set_value(get_ad9361_gpio_config(), 3, c.lo()); set_ad9361_fdd_tdd_sel(c.lo())),
     REPLY(get_ad9361_fdd_tdd_sel()),
     ROW_LOG("FDD_TDD_SEL = %d (1=FDD; 0=TDD RX SMA disable)\n", static_cast<int>(r))},
    {28, nullptr, REPLY(rd64(reg::kTimestampLow, reg::kTimestampHigh)), nullptr},
    {29, nullptr, REPLY(rd64(reg::tx_overtime(c.chip, 0), reg::tx_overtime(c.chip, 1))),
     [](const Call &c, uint64_t r) { log_pair("tx", "overtime", c.chip, r); }},
    {31, nullptr, REPLY(rd64(reg::tx_underflow(c.chip, 0), reg::tx_underflow(c.chip, 1))),
     [](const Call &c, uint64_t r) { log_pair("tx", "underflow", c.chip, r); }},
    {32, nullptr, REPLY(rd64(reg::kRxOverflow, reg::kRxOverflow)),
     [](const Call &c, uint64_t r) { log_pair("rx", "overflow", c.chip, r); }},
    {33, nullptr, REPLY(rd64(reg::tx_fifo_reads(c.chip, 0), reg::tx_fifo_reads(c.chip, 1))),
     [](const Call &c, uint64_t r) { log_pair("tx", "fifo_rdcnt", c.chip, r); }},
    {34, nullptr, REPLY(rd64(reg::kRxFifoReads, reg::kRxFifoReads)),
     [](const Call &c, uint64_t r) { log_pair("rx", "fifo_rdcnt", c.chip, r); }},
    {35, nullptr, REPLY(0), nullptr},
    {36, nullptr, REPLY(0), nullptr},
    {37, nullptr, REPLY(0), nullptr},
    {38, nullptr, REPLY(rd64(reg::kGpsDate, reg::kGpsTime)),
     ROW_LOG("The time value is %llx\n\r", static_cast<unsigned long long>(r))},
    {39, nullptr, REPLY(rd(reg::kGpsLongitude)),
     ROW_LOG("The longitude value is %lx\n\r", static_cast<unsigned long>(r))},
    {40, nullptr, REPLY(rd(reg::kGpsLatitude)),
     ROW_LOG("The latitude value is %lx\n\r", static_cast<unsigned long>(r))},
    {41, nullptr, REPLY(rd(reg::kGpsAltitude)),
     ROW_LOG("The altitude value is %lx\n\r", static_cast<unsigned long>(r))},
    {42, nullptr, REPLY(rd(reg::kGpsStatus)),
     ROW_LOG("The status value is %llx\n\r", static_cast<unsigned long long>(r))},
    {43, rx_channel_enable, REPLY(rd(reg::kRxChanEn)),
     ROW_LOG("The dev = %ld, fenrik_set_rx_chan_en = %d\n\r", static_cast<long>(get_ad9361_dev_id()),
             static_cast<int>(r & 0xFF))},
    {44, SET(wr(reg::kRxLength, c.lo())), REPLY(rd(reg::kRxLength)),
     ROW_LOG("fenrik_set_rx_length = %ld\n\r", static_cast<long>(r))},
    {45, nullptr, REPLY(0), nullptr},
    {46, nullptr, REPLY(0), nullptr},
    {64, SET(wr(reg::kTrxSwFpga, c.lo())), REPLY(rd(reg::kTrxSwFpga)),
     ROW_LOG("fenrik_set_trxsw_fpga_enable = %d\n\r", static_cast<int>(r))},
    {65, SET(wr(reg::kTxOnAhead, c.lo())), REPLY(rd(reg::kTxOnAhead)),
     ROW_LOG("fenrik_set_tx_on_ahead = %ld\n\r", static_cast<long>(r))},
    {66, SET(wr(reg::kTxOffDelay, c.lo())), REPLY(rd(reg::kTxOffDelay)),
     ROW_LOG("fenrik_set_tx_off_delay = %ld\n\r", static_cast<long>(r))},
    {70, SET(wr(reg::kRxBufferDepth, std::clamp(c.lo(), kRxBufferMin, kRxBufferMax))),
     REPLY(rd(reg::kRxBufferDepth)), ROW_LOG("rx buffer depth = %ld\n\r", static_cast<long>(r))},
    {71, nullptr, REPLY(550'000), ROW_LOG("min bb_samp_freq = %lluHz\n\r", static_cast<unsigned long long>(r))},
    {72, nullptr, REPLY(61'440'000), ROW_LOG("max bb_samp_freq = %lluHz\n\r", static_cast<unsigned long long>(r))},
    {73, nullptr, REPLY(70'000'000), ROW_LOG("min rf_lo_freq %lluHz\n\r", static_cast<unsigned long long>(r))},
    {74, nullptr, REPLY(6'000'000'000), ROW_LOG("max rf_lo_freq %lluHz\n\r", static_cast<unsigned long long>(r))},
    {75, nullptr, REPLY(70'000'000), ROW_LOG("min rf_lo_freq %lluHz\n\r", static_cast<unsigned long long>(r))},
    {76, nullptr, REPLY(6'000'000'000), ROW_LOG("max rf_lo_freq %lluHz\n\r", static_cast<unsigned long long>(r))},
    {77, nullptr, REPLY(0), ROW_LOG("min tx_tx_att %lluHz\n\r", static_cast<unsigned long long>(r))},
    {78, nullptr, REPLY(89'000), ROW_LOG("max tx_tx_att %lluHz\n\r", static_cast<unsigned long long>(r))},
    {79, nullptr, REPLY(1), ROW_LOG("min rx_rf_gain %lluHz\n\r", static_cast<unsigned long long>(r))},
    {80, nullptr, REPLY(77), ROW_LOG("max rx_rf_gain %lluHz\n\r", static_cast<unsigned long long>(r))},
    {81, nullptr, REPLY(sext(ad9361_get_temp(phy()))),
     ROW_LOG("rf1_ad9361 temp = %ld,\n\r", static_cast<long>(static_cast<int64_t>(r)))},
    {100, nullptr, REPLY(rd(reg::kFpgaVersion)),
     ROW_LOG("The FPGA firmware version = 0x%llx\n\r", static_cast<unsigned long long>(r))},
    {101, nullptr, REPLY(kSoftwareVersion),
     ROW_LOG("The Software firmware version = 0x%2lx\n\r", static_cast<unsigned long>(r))},
    {102, nullptr, REPLY(firmware::kDevTypeQ730), ROW_LOG("The SDR model is %d\n\r", static_cast<int>(r))},
    {103, nullptr, REPLY(2), ROW_LOG("The max RF channel is %llu\n\r", static_cast<unsigned long long>(r))},
    {104, nullptr, REPLY(fpga_temperature()),
     ROW_LOG("fpga temp = %f\n", static_cast<double>(fpga_temp_read))},
    {105, nullptr, REPLY(0), nullptr},
    {106, SET(wr(reg::kDisRxts, c.lo())), REPLY(rd(reg::kDisRxts)), ROW_LOG("dis_rxts = %d\n", static_cast<int>(r))},
    {107, SET(wr(reg::kTimestampCycle, c.lo())), REPLY(rd(reg::kTimestampCycle)),
     ROW_LOG("mtime_cycle = %d\n", static_cast<int>(r))},
    {128, nullptr, REPLY(0), ROW_LOG("ACC card version = 0x%llx\n\r", static_cast<unsigned long long>(r))},
    {129, nullptr, REPLY(1), ROW_LOG("The num of devices = %llu\n\r", static_cast<unsigned long long>(r))},
    {130, nullptr, REPLY(rd(reg::kPcieLinkStatus)),
     ROW_LOG("PCIE width = %d, rate = %d\n\r", static_cast<int>((r >> 16) & 0xF), static_cast<int>(r & 0x3))},
    {131, nullptr, REPLY(rd(reg::kBuildDate)),
     ROW_LOG("ACC card firmware coding date = %llx\n\r", static_cast<unsigned long long>(r))},
});

#undef ROW_LOG
#undef REPLY
#undef SET

// Row of each command number; numbers without one take the reserved branch.
constexpr std::array<int16_t, 256> kIndex = [] {
    std::array<int16_t, 256> idx{};
    idx.fill(-1);
    // Built at compile time. Numbers 1 to 29 all have rows and 30 has none, so entry 29 holds 28,
    // entry 30 stays -1 and entry 31 holds 29. A row number is a uint8_t and cannot fall outside
    // the 256 entries.
    for (size_t i = 0; i < kRows.size(); ++i) idx[kRows[i].num] = static_cast<int16_t>(i);
    return idx;
}();

// Handed to run_cmd for command numbers without a row. It only logs and changes nothing on the
// board.
void reserved(const Call &c) {
    TLOG(LOG_DEBUG, "ad9361_id = %d, wr_rdn = %d, cmd_num = %d\n\r", c.chip, c.wr_rdn, c.num);
    TLOG(LOG_DEBUG, "error : This cmd is reserved for future use!\n\r");
}

std::optional<uint64_t> execute(const Call &c) {
    // Repeated for every command, so the AD9361 handlers need not depend on the setting an earlier
    // command left behind.
    _spi_init(kQ730DeviceId, 1);
    const int16_t i = kIndex[c.num];
    // An empty result marks the number as unknown, which is different from a known command whose
    // reply is 0.
    if (i < 0) return std::nullopt;
    const Row &row = kRows[static_cast<size_t>(i)];
    // A get skips the setter unless the row has `both`. The reply must come after it, so that it
    // reports the state the setter left.
    if ((c.wr_rdn != 0 || row.both) && row.set != nullptr) row.set(c);
    const uint64_t reply = row.reply(c);
    if (row.log != nullptr) row.log(c, reply);
    return reply;
}

}  // namespace

int ad9361_intr_irq_proc(int dev_index, uint8_t ad9361_id, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf,
                         uint32_t cmd_len) {
    // The handlers in this table see only the cmd_call that run_cmd passes to execute or reserved,
    // never the raw buffer.
    return firmware::run_cmd(dev_index, ad9361_id, wr_rdn, cmd_num, cmd_buf, cmd_len, execute, reserved);
}

}  // namespace tamlo::q730
