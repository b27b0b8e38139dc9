// A bus of simulated FX3 USB controllers, reached through the libusb stand-in (libusb_standin.cpp),
// which test executables link in place of libusb-1.0.
//
// An Fx3Device starts in its bootloader (0x04B4:0x00F3) or already running (0x04B4:0x00F2). The
// bootloader answers vendor request 0xA0: a write (0x40) of up to 4096 bytes into its I-TCM
// (0x0-0x3FFF) or SYSMEM (0x40000000-0x4007FFFF), a read back (0xC0) of the same, and an
// execute (0x40, length 0) at the entry address. On execute it compares its memory with the
// image it expects (the carried image unless a test sets another): a match re-enumerates the unit
// as the running device at a new address, a mismatch makes it drop off the bus.
//
// The running device takes 16-byte command records on 0x02 and answers gets on 0x82 from a
// parameter store; commands 23, 43, 44, 45, 46 and 82 also act (receive on/off, channel mask,
// frame length, link reset, burst length, 8-bit wire format). Endpoint 0x81 delivers an endless
// stream of receive groups (one packet per enabled channel, padded to the next multiple of 1024
// bytes, a whole 1024 when already a multiple) while channels are enabled; endpoint 0x01 takes
// transmit packets and checks them.
//
// Shortcuts:
// - Time is the platform clock: a transfer that waits (time-out, late reply) sleeps on it, so with
//   a SimPlatform installed waits cost no real time. Data is there at once otherwise: the sample
//   stream is never slower than the reader.
// - Stopping the stream (43 with 0, or 23 with 0) leaves the rest of the current group and one
//   more group in the FIFO, to be drained; nothing else is buffered.
// - Descriptors carry only what the link reads: identities, one configuration with one interface.
// - Every handle of a unit sees the same endpoints; an endpoint halts only through a stall fault.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace sim::usb {

constexpr uint16_t kVendor = 0x04B4;
constexpr uint16_t kProductBootloader = 0x00F3;
constexpr uint16_t kProductRunning = 0x00F2;

enum class Mode { bootloader, running, gone };

// One scripted outcome for the next bulk transfer on an endpoint.
struct BulkFault {
    enum Kind { none, short_count, zero_length, timeout, stall, no_device } kind;  // none: moves as usual
    int bytes = 0;  // short_count: the bytes that move
};

// A control transfer as the bootloader saw it.
struct ControlRecord {
    uint8_t request_type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    int result;
};

// A transmit packet as the device parsed it from endpoint 0x01.
struct TxPacket {
    uint16_t nsamples;
    uint8_t port;
    uint8_t last_fragment;
    uint64_t timestamp;
    std::vector<uint8_t> payload;  // nsamples * (4 or 2) bytes, padding not included
    size_t padding;                // zero bytes after the payload
};

struct Faults {
    // Bootloader.
    int corrupt_readback = -1;         // read-back number (0-based) that comes back with a flipped bit
    int short_readback = -1;           // read-back number that moves fewer bytes than asked:
    int short_readback_bytes = -1;     //   this many (-1: one byte less than asked)
    int write_result_at = -1;          // write number whose result is replaced by write_result
    int write_result = 0;
    bool execute_override = false;     // the execute request reports execute_result (it still boots)
    int execute_result = 0;
    // Running device.
    bool keeps_streaming = false;      // ignores requests to stop the stream
    uint64_t reply_delay_ns = 0;       // the next get reply arrives this late (0: at once)
    bool drop_replies = false;         // gets are never answered
    int corrupt_rx_packet = -1;        // receive packet number (0-based since enable) with a bad head
    int wrong_rx_port_packet = -1;     // receive packet number whose port names channel 15
    // Both.
    int open_error = 0;                // libusb_open fails with this code (0: no fault)
    int claim_error = 0;               // libusb_claim_interface fails with this code
    int descriptor_error = 0;          // libusb_get_device_descriptor fails with this code
    int config_error = 0;              // libusb_get_config_descriptor fails with this code
};

class UsbBus;

class Fx3Device {
public:
    Fx3Device(UsbBus &bus, Mode mode, int speed);

    // Identity as enumerated now.
    Mode mode() const { return mode_; }
    uint8_t address() const { return address_; }
    uint8_t bus_number() const { return bus_number_; }
    uint16_t product() const { return mode_ == Mode::bootloader ? kProductBootloader : kProductRunning; }
    int speed() const { return speed_; }
    unsigned generation() const { return generation_; }
    bool present(uint64_t now_ns) const { return mode_ != Mode::gone && now_ns >= visible_from_ns_; }

    // Test set-up.
    Faults faults;
    int speed_after_reset = 4;              // link speed after command 45
    uint64_t reenumerate_delay_ns = 500'000'000;  // time to come back after execute or reset
    uint8_t interface_number = 0;           // of the running device's first interface
    uint64_t rx_start_timestamp = 1000;     // timestamp of the first receive group after an enable
    void set_expected_image(std::span<const uint8_t> image) { expected_image_ = image; }
    void set_param(uint8_t chip, uint8_t cmd, uint64_t value) { params_[{chip, cmd}] = value; }
    void queue_fault(uint8_t endpoint, BulkFault fault) { bulk_faults_[endpoint].push_back(fault); }

    // What happened.
    const std::vector<ControlRecord> &controls() const { return controls_; }
    std::vector<uint8_t> memory(uint32_t address, size_t length) const;
    bool boot_failed() const { return boot_failed_; }
    unsigned boots() const { return boots_; }
    const std::vector<std::vector<uint8_t>> &commands() const { return commands_; }  // 16 bytes each
    uint64_t param(uint8_t chip, uint8_t cmd) const;
    uint32_t rx_mask() const { return rx_mask_; }
    uint32_t frame_length() const { return frame_; }
    bool wire8() const { return wire8_; }
    const std::vector<uint8_t> &tx_bytes() const { return tx_bytes_; }
    const std::vector<TxPacket> &tx_packets() const { return tx_packets_; }
    unsigned tx_errors() const { return tx_errors_; }
    uint64_t rx_bytes_read() const { return rx_bytes_read_; }
    std::vector<int> bulk_in_sizes(uint8_t endpoint) const;   // asked lengths of each transfer
    std::vector<int> bulk_out_sizes(uint8_t endpoint) const;
    unsigned halt_clears(uint8_t endpoint) const;

    // The sample the device sends for channel `port`, complex sample `k` since the enable:
    // I and Q as int16 on a 16-bit wire, and as the int8 values on the 8-bit wire.
    static std::pair<int16_t, int16_t> rx_sample(unsigned port, uint64_t k);
    static std::pair<int8_t, int8_t> rx_sample8(unsigned port, uint64_t k);

    // Used by the libusb stand-in (the bus mutex is held).
    int control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                uint16_t length, uint64_t now_ns);
    // Moves at most `length` bytes; returns a libusb status and sets `moved`. `wait_ns` is how
    // long the caller must sleep before it returns (time-outs, late replies).
    int bulk(uint8_t endpoint, uint8_t *data, int length, int *moved, unsigned timeout_ms, uint64_t now_ns,
             uint64_t *wait_ns);
    int clear_halt(uint8_t endpoint);
    // Claims: one handle at a time per unit.
    const void *claimed_by = nullptr;
    // The time-out each control transfer was given, in order (set by the stand-in).
    std::vector<unsigned> control_timeouts;

private:
    void reenumerate(Mode mode, uint64_t now_ns);
    bool image_matches(uint32_t entry) const;
    uint8_t *mem_at(uint32_t address, size_t length);
    void command(const uint8_t *bytes, uint64_t now_ns);
    void start_stream();
    void stop_stream();
    void build_group();
    size_t rx_available() const;
    int rx_read(uint8_t *data, int length);
    void tx_take(const uint8_t *data, size_t length);

    UsbBus &bus_;
    Mode mode_;
    int speed_;
    uint8_t bus_number_ = 1;
    uint8_t address_ = 0;
    unsigned generation_ = 0;
    uint64_t visible_from_ns_ = 0;

    // Bootloader.
    std::vector<uint8_t> itcm_ = std::vector<uint8_t>(0x4000);
    std::vector<uint8_t> sysmem_ = std::vector<uint8_t>(0x80000);
    std::span<const uint8_t> expected_image_;
    std::vector<ControlRecord> controls_;
    int writes_ = 0, readbacks_ = 0;
    bool boot_failed_ = false;
    unsigned boots_ = 0;

    // Running device.
    std::map<std::pair<uint8_t, uint8_t>, uint64_t> params_;
    std::vector<std::vector<uint8_t>> commands_;
    struct reply {
        uint64_t ready_ns;
        std::vector<uint8_t> bytes;
    };
    std::deque<reply> replies_;
    std::map<uint8_t, std::deque<BulkFault>> bulk_faults_;
    std::map<uint8_t, bool> halted_;
    std::map<uint8_t, unsigned> halt_clears_;
    std::map<uint8_t, std::vector<int>> in_sizes_, out_sizes_;
    uint32_t rx_mask_ = 0;
    uint32_t frame_ = 0;
    bool wire8_ = false;
    bool rx_on_ = true;  // command 23
    bool streaming_ = false;
    std::vector<uint8_t> group_;
    size_t group_pos_ = 0;
    uint64_t rx_ts_ = 0;
    uint64_t rx_k_ = 0;          // complex samples sent per channel since the enable
    uint64_t rx_packets_ = 0;    // packets built since the enable
    std::vector<uint8_t> residue_;
    size_t residue_pos_ = 0;
    uint64_t rx_bytes_read_ = 0;
    std::vector<uint8_t> tx_bytes_;
    std::vector<uint8_t> tx_pending_;
    std::vector<TxPacket> tx_packets_;
    unsigned tx_errors_ = 0;
};

// The bus the stand-in enumerates. Install one for a test with UsbBusScope; without one the bus
// is empty.
class UsbBus {
public:
    UsbBus() = default;
    UsbBus(const UsbBus &) = delete;
    UsbBus &operator=(const UsbBus &) = delete;

    Fx3Device &add(Mode mode, int speed = 4);
    std::vector<std::shared_ptr<Fx3Device>> &units() { return units_; }
    Fx3Device &unit(size_t i) { return *units_.at(i); }

    // Bus-wide faults.
    int init_error = 0;  // libusb_init fails with this code
    int list_error = 0;  // libusb_get_device_list fails with this code

    // Resources the stand-in holds for callers, for leak checks.
    int contexts = 0;
    int device_refs = 0;    // references on libusb_device objects
    int open_handles = 0;
    int claimed = 0;
    int list_allocations = 0;
    int config_descriptors = 0;
    int inits = 0;          // libusb_init calls that succeeded

    uint8_t next_address() { return next_address_++; }

private:
    std::vector<std::shared_ptr<Fx3Device>> units_;
    uint8_t next_address_ = 2;
};

// The bus in force (nullptr: none).
UsbBus *current_bus();
void install_bus(UsbBus *bus);

class UsbBusScope {
public:
    UsbBusScope() { install_bus(&bus_); }
    ~UsbBusScope() { install_bus(nullptr); }
    UsbBusScope(const UsbBusScope &) = delete;
    UsbBusScope &operator=(const UsbBusScope &) = delete;
    UsbBus &operator*() { return bus_; }
    UsbBus *operator->() { return &bus_; }

private:
    UsbBus bus_;
};

}  // namespace sim::usb
