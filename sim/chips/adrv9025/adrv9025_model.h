// The transceiver as seen on its SPI port: 15-bit register addresses, one byte each.
//
// A frame (chip select to release) is a run of 3-byte instructions: byte 0 bit 7 read, address
// (byte 0 & 0x7F) << 8 | byte 1, byte 2 the data. A read ignores its byte 2 and answers the
// register in that place; every other byte answers 0. An empty frame does nothing.
//
// Register behaviour is data (reset value, read-only bits; unlisted registers are plain with
// reset 0). Handlers by address range add behaviour without touching the parser; built in:
// - the masked-write engine: 0x00FF target low byte, 0x0100 target high byte, 0x0101 mask; a
//   write of 0x0102 changes only the masked bits of the target, under the target's own rules;
// - the Rx broadcast: a write at 0x0200 + off (off < 0x200) also lands at 0x1200, 0x1400,
//   0x1600 and 0x1800 + off.
//
// Faults (reported to the fault handler, which by default prints and stops the program): a frame
// whose length is not a multiple of 3; a write of 0x001 with bit 7 clear (streaming); a write
// that tries to change a read-only bit; a masked-write target above 0x7FFF.
//
// The embedded CPUs (adrv9025_model_cpu.cpp):
// - DMA window 0x0BA (control) 0x0BB-0x0BE (address, MSB first) 0x0BF-0x0C2 (data): in word mode
//   a write of 0x0C2 commits bytes a..a+3 = 0x0C2, 0x0C1, 0x0C0, 0x0BF; byte-mode writes and all
//   reads use 0x0C2 alone; auto-increment steps 4 (words) or 1 (bytes). Control bits 6 (outside
//   both program memories) and 0 (a CPU 1 address) must match the address, else a fault. Memory
//   is sparse bytes (unwritten bytes read 0); every transfer is logged.
// - Mailbox of CPU 0: an opcode written to 0x0C3 sets busy (0x0C3 bit 7) and the opcode's pending
//   bit in the status bank (0x0CB + opcode / 4); after the reply's duration on the virtual clock
//   both clear, the reply's error flag (1-7) goes into the nibble and its code into bank bytes 10
//   and 11, and its data into the GET buffer 0x20028100. Replies are keyed by (opcode, object =
//   0x0C4); a pair with no reply set gets the radio behaviour below, else ends at once with error
//   flag 2. An init calibration run (opcode 0x02, object = its channel mask) is keyed by its
//   calibration mask (0x20028200) as well: a reply set for the run's own mask wins over one set
//   for any mask (kAnyCalMask), so one run of a sequence can fail or take longer while another
//   succeeds; every run is logged, whichever reply it gets.
// - Boot: 0x008C <- 0x81 with a CPU 0 image in program memory starts it. The boot status 0x0D3
//   reads 0 for the boot time, then 1; it stays 0 when the stack-pointer (0x009A..) or boot-address
//   (0x0096..) registers differ from image words 0 and 1, and reads 5 when the device profile (CRC
//   over 1348 bytes at the address in image byte 0x274) or the ADC profiles (680 bytes, 0x278)
//   fail their CRC. After a good boot the firmware writes its checksum table at the address in
//   image byte 0x270: the image's last word, the CRC of program memory as loaded (0 for the
//   checksum delay), then main, Rx1-4, Tx1-4 and the ORx pairs: stored (the blob's last word, from
//   the stream image the firmware knows) and calculated over its load address; then 24 fixed bytes.
//
// Radio behaviour (adrv9025_model_radio.cpp):
// - Gain read-back: Rx block + 0x09E reads the manual index (+0x053) while +0x043 bit 7 is 0,
//   else the index latched by the last write of 0xFF to +0x09E (any other value is a fault); ORx
//   pairs likewise (+0x0BB/+0x0BC from +0x075/+0x076, mode bit +0x065 bit 7).
// - SET 0x63 stores the u64 in the SET buffer as PLL (0x0C5)'s frequency and records both GP
//   interrupt pin masks; it stays pending for the lock time (0 by default) or for ever on demand.
//   GET 0x63 answers the stored frequency, GET 0x40 the temperature (i16), opcode 0x1F logs its
//   trigger id and succeeds.
// - 0x012 bit 0 (SPI2 enable) is read-only. A deframer's user data ready (+0x088 bit 1) reads 1
//   while its bit in 0x667C is set and its lanes are powered up in 0x6801, unless "never up".
//   The reset bits of 0x668A read back as written, or clear themselves on demand.
// - SET 0x70 arms multichip sync (a sysref_pulse() then sets 0x2847 to 0x17), SET 0x64 ends it;
//   while a status script is set, reads of 0x2847 answer it in place of the register;
//   opcode 0x02 logs an init calibration run (mask at 0x20028200, channels in the extended byte)
//   and, with no reply set for it, stays pending for the set calibration time;
//   SET 0x65 takes the tracking mask from the SET buffer. Once booted, a command sent while
//   0x008C bit 0 is 0 stays pending (shortcut: it is not resumed when the bit returns).
//
// Shortcuts: no SPI streaming, no address auto-increment of the SPI port, no three-wire mode; the
// mailbox of CPU 1 is not modelled; status bits change only through the backdoor or the CPU
// behaviour above.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

struct ByteRegisterSpec {
    uint16_t address;
    uint8_t reset_value;
    uint8_t read_only_mask;  // bits a write must not change
};

struct Adrv9025Access {
    bool read;
    uint16_t address;
    uint8_t value;  // written, or answered
    bool operator==(const Adrv9025Access &) const = default;
};

struct Adrv9025Frame {
    std::vector<uint8_t> out;   // bytes the host sent
    std::vector<uint8_t> back;  // bytes the chip answered
    std::vector<Adrv9025Access> accesses;
};

class Adrv9025Model : public SpiPeripheral {
public:
    static constexpr uint32_t kRegisters = 0x8000;

    // A handler sees every access in [first, last]. `read` may answer in place of the stored
    // byte (return true); `write` runs after the byte has been stored.
    struct Handler {
        uint16_t first, last;
        std::function<bool(uint16_t address, uint8_t &value)> read;
        std::function<void(uint16_t address, uint8_t value)> write;
    };

    explicit Adrv9025Model(VirtualClock *clock = nullptr);

    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;

    // Restores every register to its reset value and clears the CPUs' memory (the log stays).
    void reset();
    void add_registers(const std::vector<ByteRegisterSpec> &specs);
    void add_handler(Handler handler);

    // The register rules, for handlers and tests: a write checks read-only bits and runs the
    // handlers; a read runs them too.
    void write_register(uint16_t address, uint8_t value);
    uint8_t read_register(uint16_t address);
    // Backdoor: no rules, no handlers, no log (status bits, set-up).
    uint8_t peek(uint16_t address) const { return regs_[address & 0x7FFF]; }
    void poke(uint16_t address, uint8_t value) { regs_[address & 0x7FFF] = value; }
    void set_bits(uint16_t address, uint8_t bits, bool on);

    const std::vector<Adrv9025Frame> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    // Every access of the log, in order.
    std::vector<Adrv9025Access> accesses() const;
    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }
    VirtualClock *clock() const { return clock_; }

    // CPU memory (backdoor).
    uint8_t mem(uint32_t address) const;
    std::vector<uint8_t> mem(uint32_t address, size_t count) const;
    void set_mem(uint32_t address, const std::vector<uint8_t> &bytes);
    void set_mem32(uint32_t address, uint32_t word);  // little-endian
    struct DmaTransfer {
        bool write;
        uint32_t address;
        uint8_t value;
        bool operator==(const DmaTransfer &) const = default;
    };
    const std::vector<DmaTransfer> &dma_log() const { return dma_log_; }
    void clear_dma_log() { dma_log_.clear(); }
    // Faults on demand: the n-th DMA byte written from now on lands with its bits flipped.
    void flip_dma_byte(uint64_t nth) { flip_at_ = dma_bytes_ + nth; }

    struct MailboxReply {
        uint64_t duration_ns = 1'000'000;  // busy and pending for this long
        std::vector<uint8_t> get_data;     // written to the GET buffer when the command ends
        uint8_t error_flag = 0;            // 1-7: the command fails with this flag
        uint16_t error_code = 0;           // mailbox error code, bank bytes 10 and 11
        bool never = false;                // stays pending for ever
    };
    // cal_mask counts for opcode 0x02 only (any other opcode with a mask is a fault); the default
    // answers every mask without a reply of its own. The library never sends bits 31 or 28, so
    // no real run carries kAnyCalMask.
    static constexpr uint32_t kAnyCalMask = 0xFFFFFFFF;
    void set_reply(uint8_t opcode, uint8_t object, MailboxReply reply, uint32_t cal_mask = kAnyCalMask);
    // Faults on demand: the mailbox stays busy, or a command stays pending, for ever.
    void set_busy_forever(bool on) { busy_forever_ = on; }
    void set_pending_forever(bool on) { pending_forever_ = on; }
    // Every read of the register answers with bit 0 toggled from the read before.
    void set_flicker(uint16_t address, bool on);
    struct MailboxCommand {
        uint8_t opcode;
        std::vector<uint8_t> extended;
    };
    const std::vector<MailboxCommand> &commands() const { return commands_; }

    // Boot. The stream image tells the firmware its blobs (for the stored stream checksums).
    void set_stream_image(const uint8_t *image, size_t size);
    void set_boot_time(uint64_t ns) { boot_ns_ = ns; }
    void set_checksum_delay(uint64_t ns) { checksum_delay_ns_ = ns; }
    // Faults on demand: a boot status the boot ends with (0 keeps it powering up for ever); the
    // calculated firmware checksum never written; a stored firmware checksum that is wrong.
    void force_boot_status(int status) { forced_status_ = status; }
    void set_checksum_never_set(bool on) { checksum_never_ = on; }
    void set_wrong_stored_checksum(bool on) { wrong_stored_ = on; }
    uint32_t mem32(uint32_t address) const;
    int boots() const { return boots_; }
    // As a full start leaves it: the CPU booted and running (boot status 1), so a warm start's
    // mailbox commands are served. Shortcut: no image in program memory, no checksum table.
    void preset_running();
    // Radio behaviour (adrv9025_model_radio.cpp).
    // PLL frequency SETs relock after this long; or never.
    void set_pll_lock_time(uint64_t ns) { pll_lock_ns_ = ns; }
    void set_pll_never_locks(bool on) { pll_never_ = on; }
    uint64_t pll_frequency(unsigned pll) const { return pll < 3 ? pll_hz_[pll] : 0; }
    struct PllSet {
        uint8_t pll;
        uint64_t hz;
        uint64_t pin0_mask, pin1_mask;  // the GP interrupt masks as the SET started
    };
    const std::vector<PllSet> &pll_sets() const { return pll_sets_; }
    void set_temperature(int16_t degc) { temperature_ = degc; }
    const std::vector<uint8_t> &stream_triggers() const { return triggers_; }
    // A deframer's user data is ready while it is enabled and its lanes are powered; or never, for
    // the deframers in `which` (bit 0 deframer 0, bit 1 deframer 1).
    void set_deframer_lanes(unsigned deframer, uint8_t lanes) { dfrm_lanes_[deframer & 1] = lanes; }
    void set_deframer_never_up(bool on, uint8_t which = 0x3) { dfrm_never_ = on ? which : 0; }
    // The serializer reset bits of 0x668A clear themselves after a write of 1.
    void set_serializer_self_clear(bool on) { srst_self_clear_ = on; }
    // Multichip sync: armed by SET 0x70, a SYSREF pulse then sets 0x2847 to 0x17; SET 0x64 ends it.
    void sysref_pulse();
    // The sync status as a script: successive reads of 0x2847 answer these values in turn, the last
    // one for ever after (an empty script hands the register back). A reset keeps the script and
    // its place in it, as it does the other faults.
    void script_mcs_status(std::vector<uint8_t> values) {
        mcs_script_ = std::move(values);
        mcs_reads_ = 0;
    }
    struct InitCalRun {
        uint32_t calMask;
        uint8_t channels;
        bool operator==(const InitCalRun &) const = default;
    };
    const std::vector<InitCalRun> &init_cal_runs() const { return cal_runs_; }
    // The n-th init calibration run from now (1 = the next) ends with this error flag; this and
    // the duration below hold for runs with no reply set (set_reply (0x02, ...)).
    void fail_init_cal_run(size_t n, uint8_t flag) {
        cal_fail_at_ = cal_runs_.size() + n;
        cal_fail_flag_ = flag;
    }
    // How long each init calibration run keeps the CPU busy (0 by default).
    void set_init_cal_duration(uint64_t ns) { cal_ns_ = ns; }
    uint64_t tracking_mask() const { return tracking_mask_; }
    uint8_t tracking_enable() const { return tracking_enable_; }

private:
    void radio_setup();
    bool radio_command(uint8_t opcode, uint8_t object, MailboxReply &reply);
    uint64_t pll_lock_ns_ = 0;
    bool pll_never_ = false;
    uint64_t pll_hz_[3] = {};
    std::vector<PllSet> pll_sets_;
    int16_t temperature_ = 25;
    std::vector<uint8_t> triggers_;
    uint8_t dfrm_lanes_[2] = {};
    uint8_t dfrm_never_ = 0;
    bool srst_self_clear_ = false, mcs_armed_ = false;
    std::vector<uint8_t> mcs_script_;
    size_t mcs_reads_ = 0;
    std::vector<InitCalRun> cal_runs_;
    size_t cal_fail_at_ = 0;
    uint8_t cal_fail_flag_ = 0;
    uint64_t cal_ns_ = 0;
    uint64_t tracking_mask_ = 0;
    uint8_t tracking_enable_ = 0;
    uint8_t latched_[0x8000 >> 8][2] = {};  // per block: latched Rx (or first ORx) and second ORx index
    void cpu_setup();
    void dma_write(uint16_t address, uint8_t value);
    bool dma_read(uint16_t address, uint8_t &value);
    void dma_check(uint32_t address);
    void mailbox_command(uint8_t opcode);
    void boot();
    void boot_done();
    struct blob {
        uint32_t load, size, stored;
    };
    std::vector<blob> blobs_;  // main, Tx1-4, Rx1-4, ORx pairs
    uint64_t boot_ns_ = 5'000'000, checksum_delay_ns_ = 300'000'000;
    int forced_status_ = -1;
    bool checksum_never_ = false, wrong_stored_ = false;
    int boots_ = 0;
    uint64_t generation_ = 0;  // a reset cancels a boot in flight
    uint32_t dma_address_ = 0;
    std::map<uint32_t, uint8_t> memory_;
    std::vector<DmaTransfer> dma_log_;
    uint64_t dma_bytes_ = 0, flip_at_ = 0;
    std::map<uint64_t, MailboxReply> replies_;  // opcode << 40 | object << 32 | calibration mask
    // The reply set for (opcode, object, mask), else for (opcode, object, any mask); null if none.
    const MailboxReply *keyed_reply(uint8_t opcode, uint8_t object, uint32_t cal_mask) const;
    std::vector<MailboxCommand> commands_;
    std::map<uint16_t, bool> flicker_;
    bool busy_forever_ = false, pending_forever_ = false;

    void fault(const std::string &what);
    void masked_write();

    VirtualClock *clock_;
    std::array<uint8_t, kRegisters> regs_{};
    std::array<uint8_t, kRegisters> reset_{};
    std::array<uint8_t, kRegisters> read_only_{};
    std::vector<Handler> handlers_;
    std::vector<Adrv9025Frame> log_;
    bool selected_ = false;
    uint8_t instr_[2] = {0, 0};
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

// Fixed registers (identity, the SPI check's values) and the status bits the tests read.
const std::vector<ByteRegisterSpec> &adrv9025_status_registers();

}  // namespace sim
