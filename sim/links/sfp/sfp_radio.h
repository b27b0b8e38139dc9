// A simulated SFP radio: a real TCP server on one loopback address with the three fixed ports
// (1024 commands, 1025 samples from the host, 1026 samples to the host). It executes commands the
// way a board's firmware would, produces the receive stream that commands 43 and 44 drive, and
// consumes the transmit stream while checking every packet's structure. It can be told to
// misbehave.
//
// Shortcuts:
// - One client per port at a time; a new connection on a port replaces the previous one.
// - The parameter store keeps every set by (chip, command) and answers a get with it (0 when
//   never set); only 103 (channel count) and 28 (current timestamp) are computed.
// - The receive stream runs as fast as the host reads; it stops (abandoning a packet part-way)
//   as soon as command 43 arrives, and the reply to 43 is sent only once the stream is idle, so
//   every byte sent under the old mask is already queued at the host when the reply arrives.
// - The signal is a tone per channel, periodic over kPeriod samples, indexed by timestamp.
// - Timestamps count samples per channel from `first_timestamp`; every frame advances them by
//   the frame length, the same for all channels of a frame.
// - Delays (late replies) are real time: the host's waits are on real sockets.
// - A transmit reader that stops reading simply stops calling recv: what the kernel buffers on
//   both ends can hold is still taken, then the host's sends block.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class SfpRadio {
public:
    static constexpr uint16_t kCommandPort = 1024;
    static constexpr uint16_t kSamplesFromHostPort = 1025;
    static constexpr uint16_t kSamplesToHostPort = 1026;
    static constexpr uint32_t kPeriod = 8192;

    enum Port : unsigned { kCommand = 0, kSamplesFromHost = 1, kSamplesToHost = 2 };

    struct Options {
        uint32_t channels = 4;              // the answer to command 103
        bool answer_channel_count = true;   // false: 103 gets no reply at all
        uint64_t first_timestamp = 1000;
        unsigned listen_mask = 0x7;         // bit per Port: which ports accept connections
        bool record_tx_bytes = false;       // keep every byte that arrives on port 1025
        bool record_tx_packets = true;      // keep one record per transmit packet
    };

    // One command as it arrived (the 16 raw bytes) and the time it arrived.
    struct Command {
        std::array<uint8_t, 16> bytes;
        uint8_t cmd() const { return bytes[4]; }
        uint8_t set() const { return bytes[5]; }
        uint8_t chip() const { return bytes[6]; }
        uint64_t value() const;
    };

    struct TxPacket {
        uint8_t port;
        uint16_t nsamples;
        uint8_t last_fragment;
        uint64_t timestamp;
    };

    // Receive-stream faults, applied to the packet after `after_packets` more good ones.
    enum class RxFault { none, bad_head, foreign_port, oversized_nsamples, stall_mid_packet, close };

    explicit SfpRadio(std::string address, Options options);
    explicit SfpRadio(std::string address) : SfpRadio(std::move(address), Options{}) {}
    ~SfpRadio();
    SfpRadio(const SfpRadio &) = delete;
    SfpRadio &operator=(const SfpRadio &) = delete;

    // Binds the listening ports; false with a reason when one cannot be bound.
    bool start(std::string *error = nullptr);
    void stop();
    const std::string &address() const { return address_; }

    // The signal: sample `t` (a timestamp) of `channel` as int16 I and Q.
    static void sample_at(unsigned channel, uint64_t t, int16_t iq[2]);

    // --- misbehaviour (each takes effect from the next command or packet on) ---
    // Never answer command `cmd` (-1: every command).
    void set_silent(int cmd);
    // Answer command `cmd` (-1: every command) only after `delay`.
    void set_reply_delay(std::chrono::milliseconds delay, int cmd = -1);
    // Answer command `cmd` (-1: every command) in two halves of 8 bytes, the second after `gap`.
    void set_reply_split(std::chrono::milliseconds gap, int cmd = -1);
    // Close the command connection when command `cmd` arrives, without replying.
    void set_close_on_command(int cmd);
    void clear_command_faults();
    void set_rx_fault(RxFault fault, uint32_t after_packets = 0);
    // Closes the current connection of a port now.
    void close_connection(Port port);
    // Stops (false) or resumes (true) reading port 1025; the connection stays open.
    void set_tx_reading(bool reading);

    // --- observation ---
    std::vector<Command> commands() const;
    void clear_commands();
    // Connections accepted per port since start.
    unsigned accepted(Port port) const;
    // Waits (real time, bounded) until a connection is open on `port`.
    bool wait_connected(Port port, std::chrono::milliseconds limit) const;
    bool wait_disconnected(Port port, std::chrono::milliseconds limit) const;
    // Waits until `n` connections on `port` have been accepted and the last one has ended.
    bool wait_served(Port port, unsigned n, std::chrono::milliseconds limit) const;
    uint64_t parameter(uint8_t chip, uint8_t cmd) const;
    uint32_t rx_mask() const;
    uint32_t rx_frame_length() const;
    uint64_t rx_packets_sent() const { return rx_packets_.load(); }
    uint64_t current_timestamp() const;

    std::vector<TxPacket> tx_packets() const;
    std::vector<uint8_t> tx_bytes() const;
    std::vector<std::string> tx_errors() const;
    uint64_t tx_bytes_received() const { return tx_received_.load(); }
    // Waits (real time, bounded) until at least `n` bytes have arrived on port 1025.
    bool wait_tx_bytes(uint64_t n, std::chrono::milliseconds limit) const;
    void clear_tx();

private:
    void command_loop();
    void tx_loop();
    void rx_loop();
    int accept_on(Port port);
    void handle_command(int fd, const std::array<uint8_t, 16> &bytes);
    enum class SendResult { done, aborted, failed };
    SendResult send_all(int fd, const uint8_t *data, size_t n, uint64_t generation);
    SendResult stream_frame(int fd, uint32_t mask, uint32_t frame, uint64_t generation);
    bool wait_interruptible(std::chrono::milliseconds d);
    void set_connection(Port port, int fd);
    void drop_connection(Port port, int fd);
    void consume_tx(const uint8_t *data, size_t n);

    std::string address_;
    Options options_;
    std::array<int, 3> listeners_{-1, -1, -1};
    std::array<int, 3> connections_{-1, -1, -1};
    std::array<unsigned, 3> accepted_{};
    int wake_[2] = {-1, -1};  // a pipe: stop() writes to it so that every poll returns
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Command> commands_;
    std::map<uint32_t, uint64_t> params_;  // (chip << 8 | cmd) -> value
    int silent_cmd_ = -2;                  // -2: none
    int delay_cmd_ = -2;
    std::chrono::milliseconds delay_{0};
    int close_cmd_ = -2;
    int split_cmd_ = -2;
    std::chrono::milliseconds split_gap_{0};

    // Receive stream state.
    uint32_t rx_mask_ = 0;
    uint32_t rx_frame_ = 30720;
    uint64_t generation_ = 0;       // bumped on every 43; a running stream stops when it changes
    uint64_t acked_generation_ = 0;  // the last generation the stream has taken up
    std::atomic<uint64_t> timestamp_;
    RxFault rx_fault_ = RxFault::none;
    uint32_t rx_fault_after_ = 0;
    std::atomic<uint64_t> rx_packets_{0};
    std::atomic<uint64_t> stream_generation_{0};

    // Transmit stream state.
    struct TxParser {
        std::array<uint8_t, 64> header{};
        size_t have = 0;        // header bytes gathered
        uint64_t payload = 0;   // payload bytes still to come
        uint64_t padding = 0;   // padding bytes still to come (must be zero)
        bool broken = false;    // structure lost: nothing more is parsed
    } parser_;
    std::vector<uint8_t> tx_bytes_;
    std::vector<TxPacket> tx_packets_;
    std::vector<std::string> tx_errors_;
    std::atomic<uint64_t> tx_received_{0};
    bool tx_reading_ = true;
};

}  // namespace sim
