// A simulated XDMA card on the simulated platform: "/dev/xdma%d_user" (the 1 MiB user window with
// the card's own firmware answering the command mailbox), "/dev/xdma%d_h2c_%d" and
// "/dev/xdma%d_c2h_%d" (DMA engines), and the sysfs subsystem id. Several cards may live at once,
// told apart by their number.
//
// Shortcuts:
//   - the mailbox firmware answers a doorbell `reply_delay_ns` of virtual time after it is rung,
//     from a table keyed by (chip, command); a slot with no table entry is answered with what it
//     holds (a set's value reads back);
//   - on a firmware-driven card (subsystem id 6, model code 730 or 3900) offset 0 is a live FPGA
//     register: any write there is recorded as a fault; a card given a board bus has that bus as
//     its user window (the board answers, no mailbox);
//   - c2h produces packets by the mask (command 43) and frame length (command 44) stored in the
//     mailbox slots: engine 0 takes chip 0's page plus the second sub-device's page, engine 1 the
//     page of chip 2; a read returns exactly the bytes asked (across packet borders);
//   - sample k of port p is sample_i(p, k), sample_q(p, k); a packet's timestamp is
//     kFirstTimestamp + k of its first sample;
//   - h2c parses the byte stream into packets (payload padded to 16 samples unless told not to)
//     and records headers and, when asked, the samples per port;
//   - sysfs: the device path needs no resolving (the simulated platform has no links);
//   - a pre-built receive stream (prebuild_rx, for benchmarks) is served round and round; a read
//     of the whole stream into the same buffer as the read before copies nothing, on the
//     assumption that the host left that buffer as the last read filled it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/sim_platform.h"

namespace sim::xdma {

constexpr uint64_t kFirstTimestamp = 1'000'000;

inline int16_t sample_i(unsigned port, uint64_t k) { return static_cast<int16_t>(k * 2 + port * 4096); }
inline int16_t sample_q(unsigned port, uint64_t k) { return static_cast<int16_t>(~(k * 2 + port * 4096)); }

struct CardConfig {
    int id = 0;
    uint32_t subsystem_id = 5;               // 6: firmware-driven board
    bool subsystem_file = true;              // false: the sysfs entry is missing
    std::string subsystem_text;              // when set, the file holds this text instead
    uint16_t model_code = 0;                 // the word at offset 0 at power-up
    uint32_t model = 0;                      // command 128 (0: integrated card)
    uint32_t link_state = (8u << 16) | 3;    // command 130: lanes << 16 | generation
    uint32_t version = 0x20250101;           // command 131
    uint32_t subdev_mask = 1;                // command 129
    std::vector<uint32_t> channels = {4};    // command 103 per sub-device
    int engines = 2;                         // DMA engines per direction
    uint64_t reply_delay_ns = 50'000;
    // A simulated board (subsystem id 6): its bus is the user window and no mailbox answers.
    std::shared_ptr<Bus> board_bus;
    // With a board bus: where engine 0 takes its receive mask and frame length (the board's
    // registers); unset, c2h produces nothing.
    std::function<uint32_t()> board_rx_mask;
    std::function<uint32_t()> board_rx_frame;
};

struct RxPacket {
    uint32_t head;
    uint16_t nsamples;
    uint8_t port;
    uint8_t last_fragment;
    uint64_t timestamp;
    uint64_t offset;  // of the header in the engine's byte stream
};

class XdmaCard {
public:
    XdmaCard(SimPlatform &platform, CardConfig config);
    ~XdmaCard();
    XdmaCard(const XdmaCard &) = delete;
    XdmaCard &operator=(const XdmaCard &) = delete;

    const CardConfig &config() const;
    std::shared_ptr<Bus> bus();  // the user window's traffic

    // ---- Mailbox ----
    void set_reply(uint32_t chip, uint8_t cmd, uint64_t value);
    void remove_reply(uint32_t chip, uint8_t cmd);
    void set_silent(bool silent);                 // doorbells are never answered
    void set_silent_for(uint32_t chip, uint8_t cmd);  // only this slot's doorbell stays unanswered
    uint64_t slot(uint32_t chip, uint8_t cmd) const;
    uint32_t word(uint32_t offset) const;
    std::vector<uint32_t> doorbells() const;      // offsets rung, oldest first
    std::vector<std::string> faults() const;

    // ---- Card to host ----
    void queue_rx_bytes(std::vector<uint8_t> bytes, int engine = 0);  // served before produced packets
    void fail_head_in(uint64_t packets, int engine = 0);     // the packet after `packets` more has a bad head
    void foreign_port_in(uint64_t packets, int engine = 0);  // ... a port outside the mask
    void short_read_next(int engine = 0);                    // the next read returns half the bytes
    uint64_t rx_bytes_read(int engine = 0) const;
    // Builds `bytes` of the stream once, by the mask and frame length stored now, starting at the
    // lowest port of the mask; from then on reads are served from it (no faults, no new samples)
    // until the next store of a mask or frame length.
    void prebuild_rx(uint64_t bytes, int engine = 0);

    // ---- Host to card ----
    void set_padded(bool padded);          // h2c payloads padded to 16 samples (default true)
    void set_keep_samples(bool keep);      // keep the samples per port (default true)
    void set_keep_bytes(bool keep);        // keep the raw byte stream (default false)
    void short_write_next(int engine = 0);
    std::vector<RxPacket> tx_packets(int engine = 0) const;
    std::vector<int16_t> tx_samples(unsigned port, int engine = 0) const;  // I, Q, I, Q ...
    std::vector<uint8_t> tx_bytes(int engine = 0) const;
    std::vector<size_t> tx_write_sizes(int engine = 0) const;
    uint64_t tx_bytes_total(int engine = 0) const;
    void clear_tx(int engine = 0);

    // Live mappings of the user window.
    int live_mappings() const;

    struct State;

private:
    SimPlatform &platform_;
    std::shared_ptr<State> state_;
    std::shared_ptr<Bus> bus_;
    std::vector<std::string> paths_;
};

}  // namespace sim::xdma
