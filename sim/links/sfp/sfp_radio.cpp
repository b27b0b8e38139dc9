/*
 * Plays the device end of a radio link over three TCP ports on one address: commands, samples from
 * the host and samples to the host. Each listening port gets its own thread, which accepts one
 * connection, serves it until it ends and then accepts the next. The threads and the waiting
 * callers share state under mutex_ and signal its changes through changed_, while a byte in the
 * wake_ pipe ends blocking polls at shutdown. A new receive mask crosses threads: the command
 * thread raises a generation number, the stream thread abandons the old frame and acknowledges,
 * and only then is the command answered.
 */
#include "sim/links/sfp/sfp_radio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kMagic = 0xDEADBEEF;
constexpr size_t kMetaSize = 64;
// The largest multiple of 16 that still fits the header's 16-bit sample count. rx_loop() sends
// nothing for a longer frame, and consume_tx() treats a larger count as a broken header.
constexpr uint32_t kMaxPacketSamples = 65504;
constexpr int kSliceMs = 20;     // how often a blocked sender looks at stop and stream changes
constexpr int kIdlePollMs = 2;   // how often an idle stream looks at its mask
constexpr uint8_t kCmdTimestamp = 28;
constexpr uint8_t kCmdRxMask = 43;
constexpr uint8_t kCmdRxFrame = 44;
constexpr uint8_t kCmdChannelCount = 103;

// These helpers fix the wire order as little-endian whatever the host: 0xDEADBEEF goes out as EF
// BE AD DE.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One period of every channel's tone, I and Q interleaved; built once.
struct SignalTable {
    // Channel c makes c + 1 whole turns per period with amplitude 1000 * (c + 1). The whole turns
    // let the table wrap without a jump, and the largest amplitude, 16000 for channel 15, fits an
    // int16_t.
    std::array<std::vector<int16_t>, 16> iq;
    SignalTable() {
        const double pi = std::acos(-1.0);
        for (unsigned c = 0; c < 16; ++c) {
            iq[c].resize(2 * SfpRadio::kPeriod);
            const double amplitude = 1000.0 * (c + 1);
            for (uint32_t t = 0; t < SfpRadio::kPeriod; ++t) {
                const double phase = 2.0 * pi * (c + 1) * t / SfpRadio::kPeriod;
                iq[c][2 * t] = static_cast<int16_t>(std::lround(amplitude * std::cos(phase)));
                iq[c][2 * t + 1] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
            }
        }
    }
};

// The function-local static is built once even if several threads arrive together, and it is
// read-only afterwards, so readers need no lock.
const SignalTable &signal() {
    static const SignalTable table;
    return table;
}

// Copies samples [t, t + n) of a channel's tone to `out`.
void fill_samples(unsigned channel, uint64_t t, uint32_t n, uint8_t *out) {
    // The mask keeps the index inside the 16 tables; channel 17 would read the tone of channel 1.
    const auto &iq = signal().iq[channel & 15];
    while (n > 0) {
        const uint32_t at = static_cast<uint32_t>(t % SfpRadio::kPeriod);
        const uint32_t run = std::min(n, SfpRadio::kPeriod - at);
        std::memcpy(out, iq.data() + 2 * at, size_t{run} * 4);
        out += size_t{run} * 4;
        t += run;
        n -= run;
    }
}

}  // namespace

// The value is the second half of the 16-byte command, little-endian; handle_command() puts the
// reply's value in the same place.
uint64_t SfpRadio::Command::value() const { return get64(bytes.data() + 8); }

// Gives the value the stream carries at time t: sample i of a packet with timestamp ts equals
// sample_at(port, ts + i). Both read the same table, so received data can be compared exactly.
void SfpRadio::sample_at(unsigned channel, uint64_t t, int16_t iq[2]) {
    const auto &table = signal().iq[channel & 15];
    const uint32_t at = static_cast<uint32_t>(t % kPeriod);
    iq[0] = table[2 * at];
    iq[1] = table[2 * at + 1];
}

SfpRadio::SfpRadio(std::string address, Options options)
    : address_(std::move(address)), options_(options), timestamp_(options.first_timestamp) {}

SfpRadio::~SfpRadio() { stop(); }

// Returns false with a message in `error` if the pipe or any port fails; stop() then also closes
// the ports bound before the failing one. Threads start only after all three ports are bound.
// stopping_ is not cleared here, so an object that has been stopped does not serve again.
bool SfpRadio::start(std::string *error) {
    signal();  // build the table before any stream needs it
    if (::pipe(wake_) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The position in this array is used as the Port value, both for the bits of listen_mask and
    // for the index into listeners_, so its order must match that enum.
    const uint16_t ports[3] = {kCommandPort, kSamplesFromHostPort, kSamplesToHostPort};
    // Every port is bound, also those that do not listen, so that no other radio can take them on
    // this address; only listening ones share the address with connections in TIME_WAIT.
    for (unsigned p = 0; p < 3; ++p) {
        const bool listening = (options_.listen_mask & (1u << p)) != 0;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        const int one = 1;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(ports[p]);
        if (fd < 0 || ::inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1 ||
            (listening && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || (listening && ::listen(fd, 16) != 0)) {
            if (error) *error = address_ + ":" + std::to_string(ports[p]) + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            stop();
            return false;
        }
        listeners_[p] = fd;
    }
    const auto listens = [&](Port p) { return (options_.listen_mask & (1u << p)) != 0; };
    if (listens(kCommand)) threads_.emplace_back([this] { command_loop(); });
    if (listens(kSamplesFromHost)) threads_.emplace_back([this] { tx_loop(); });
    if (listens(kSamplesToHost)) threads_.emplace_back([this] { rx_loop(); });
    return true;
}

// May be called again, as the destructor does after an explicit stop: by then the thread list is
// empty and the descriptors are -1. The threads are joined before any listener or pipe end is
// closed, because they still poll those descriptors until they return.
void SfpRadio::stop() {
    {
        // Setting the flag under the mutex keeps a waiter from testing its condition, missing the
        // notification and then sleeping on.
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Nobody reads this byte, so the pipe stays readable and the one write wakes every thread that
    // polls it, now or later.
    if (wake_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t r = ::write(wake_[1], &c, 1);
    }
    for (auto &t : threads_) t.join();
    threads_.clear();
    for (auto &fd : listeners_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    for (unsigned p = 0; p < 3; ++p) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (connections_[p] >= 0) ::close(connections_[p]);
        connections_[p] = -1;
    }
    for (auto &fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Returns true when the full time has passed and false when stop() cut it short. Other
// notifications on changed_ do not end the wait, since the predicate looks only at stopping_.
bool SfpRadio::wait_interruptible(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, d, [this] { return stopping_.load(); });
}

// Blocks until a client connects and returns its descriptor, already registered in connections_,
// or returns -1 on stop or a failed poll, which ends the calling thread's loop. A failed accept,
// such as a client that has already gone, is just retried.
int SfpRadio::accept_on(Port port) {
    while (!stopping_) {
        pollfd fds[2] = {{listeners_[port], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) return -1;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listeners_[port], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            set_connection(port, fd);
            return fd;
        }
    }
    return -1;
}

void SfpRadio::set_connection(Port port, int fd) {
    {
        // The descriptor and the count change under one lock, so wait_served() cannot see the new
        // count without the connection that caused it.
        std::lock_guard<std::mutex> guard(mutex_);
        connections_[port] = fd;
        ++accepted_[port];
    }
    changed_.notify_all();
}

// Called by the serving thread, which owns the descriptor. The entry is cleared before the close;
// otherwise close_connection() could shut down an unrelated socket that had been given the same
// number.
void SfpRadio::drop_connection(Port port, int fd) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (connections_[port] == fd) connections_[port] = -1;
    }
    ::close(fd);
    changed_.notify_all();
}

void SfpRadio::close_connection(Port port) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The serving thread owns the descriptor; a shutdown makes it see the end and close it.
    if (connections_[port] >= 0) ::shutdown(connections_[port], SHUT_RDWR);
}

// ---------------------------------------------------------------------------------------------
// Commands

void SfpRadio::command_loop() {
    // Commands are handled one after another on this thread, so a delayed or split reply also
    // holds back the commands behind it.
    for (;;) {
        const int fd = accept_on(kCommand);
        if (fd < 0) return;
        std::array<uint8_t, 16> bytes{};
        size_t have = 0;
        bool open = true;
        while (open && !stopping_) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (fds[1].revents & POLLIN)) break;
            // TCP may deliver a command in pieces, so bytes collect until 16 are there. Asking
            // only for the remainder keeps a read from running into the next command: after 10
            // bytes, at most 6 are requested.
            const ssize_t got = ::recv(fd, bytes.data() + have, bytes.size() - have, 0);
            if (got <= 0) {
                open = false;
                break;
            }
            have += static_cast<size_t>(got);
            if (have == bytes.size()) {
                have = 0;
                handle_command(fd, bytes);
            }
        }
        drop_connection(kCommand, fd);
        if (stopping_) return;
    }
}

// Records the command, applies the injected faults, then carries out the set or get and replies.
// The reply repeats the first 8 request bytes and replaces the last 8 with the value.
void SfpRadio::handle_command(int fd, const std::array<uint8_t, 16> &bytes) {
    Command c{bytes};
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds gap{0};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before any fault is applied, so commands() also lists those that were left
        // unanswered or closed the connection.
        commands_.push_back(c);
        // In the fault selectors -1 matches every command. Closing wins over silence and silence
        // over delay; a command caught by the first two returns here, so its value is not stored
        // either.
        if (split_cmd_ == -1 || split_cmd_ == c.cmd()) gap = split_gap_;
        if (close_cmd_ == -1 || close_cmd_ == c.cmd()) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        if (silent_cmd_ == -1 || silent_cmd_ == c.cmd()) return;
        if (c.cmd() == kCmdChannelCount && !options_.answer_channel_count) return;
        if (delay_cmd_ == -1 || delay_cmd_ == c.cmd()) delay = delay_;
    }
    changed_.notify_all();
    if (delay.count() > 0 && !wait_interruptible(delay)) return;

    uint64_t value = 0;
    // Chip and command form one key, the same way as in parameter(): chip 1, command 43 gives 256
    // + 43 = 299.
    const uint32_t key = uint32_t{c.chip()} << 8 | c.cmd();
    std::unique_lock<std::mutex> lock(mutex_);
    if (c.set()) {
        params_[key] = c.value();
        value = c.value();
        // Only chip 0 steers the stream. The same command for another chip is stored and echoed
        // but changes neither frame length nor mask.
        if (c.cmd() == kCmdRxFrame && c.chip() == 0) rx_frame_ = static_cast<uint32_t>(c.value());
        if (c.cmd() == kCmdRxMask && c.chip() == 0) {
            rx_mask_ = static_cast<uint32_t>(c.value());
            ++generation_;
            // Copy of generation_ that send_all() reads without taking the mutex. Both change
            // under the lock, so they agree whenever it is free.
            stream_generation_ = generation_;
            changed_.notify_all();
            // Reply only once the stream has let go of the old mask.
            const uint64_t g = generation_;
            // Waiting releases the mutex, which rx_loop() needs in order to acknowledge. Without a
            // connected stream there is nobody to acknowledge, so the wait ends at once, and it
            // also ends if the stream disconnects meanwhile.
            changed_.wait(lock, [&] { return acked_generation_ >= g || connections_[kSamplesToHost] < 0 || stopping_; });
        }
    } else if (c.cmd() == kCmdChannelCount) {
        value = options_.channels;
    } else if (c.cmd() == kCmdTimestamp) {
        value = timestamp_.load();
    } else {
        auto it = params_.find(key);
        // Reading a parameter that was never set gives 0.
        value = it != params_.end() ? it->second : 0;
    }
    // Released before sending, because the gap below takes the same mutex and a slow client must
    // not block the other threads.
    lock.unlock();
    std::array<uint8_t, 16> reply = bytes;
    put64(reply.data() + 8, value);
    // With a gap the reply goes out as 8 bytes, a pause, then 8 more. Without one `first` is 16,
    // so the loop ends before the pause can be reached.
    const size_t first = gap.count() > 0 ? reply.size() / 2 : reply.size();
    size_t sent = 0;
    while (sent < reply.size()) {
        if (sent == first && !wait_interruptible(gap)) return;
        const size_t upto = sent < first ? first : reply.size();
        const ssize_t r = ::send(fd, reply.data() + sent, upto - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += static_cast<size_t>(r);
    }
}

void SfpRadio::set_silent(int cmd) {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_cmd_ = cmd;
}

void SfpRadio::set_reply_delay(std::chrono::milliseconds delay, int cmd) {
    std::lock_guard<std::mutex> guard(mutex_);
    delay_ = delay;
    delay_cmd_ = cmd;
}

void SfpRadio::set_reply_split(std::chrono::milliseconds gap, int cmd) {
    std::lock_guard<std::mutex> guard(mutex_);
    split_gap_ = gap;
    split_cmd_ = cmd;
}

void SfpRadio::set_close_on_command(int cmd) {
    std::lock_guard<std::mutex> guard(mutex_);
    close_cmd_ = cmd;
}

// -2 turns a selector off: it is neither the wildcard -1 nor a command number.
void SfpRadio::clear_command_faults() {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_cmd_ = delay_cmd_ = close_cmd_ = split_cmd_ = -2;
    delay_ = split_gap_ = std::chrono::milliseconds{0};
}

std::vector<SfpRadio::Command> SfpRadio::commands() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return commands_;
}

void SfpRadio::clear_commands() {
    std::lock_guard<std::mutex> guard(mutex_);
    commands_.clear();
}

unsigned SfpRadio::accepted(Port port) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_[port];
}

bool SfpRadio::wait_connected(Port port, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connections_[port] >= 0; });
}

// Also true at once if no client has connected yet; wait_served() is the one that requires a
// connection to have come and gone.
bool SfpRadio::wait_disconnected(Port port, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connections_[port] < 0; });
}

// The count makes this reliable for a connection so short that wait_connected() could miss it.
// With n = 2 it returns once a second client was accepted and no connection is open on the port.
bool SfpRadio::wait_served(Port port, unsigned n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return accepted_[port] >= n && connections_[port] < 0; });
}

uint64_t SfpRadio::parameter(uint8_t chip, uint8_t cmd) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = params_.find(uint32_t{chip} << 8 | cmd);
    return it != params_.end() ? it->second : 0;
}

uint32_t SfpRadio::rx_mask() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return rx_mask_;
}

uint32_t SfpRadio::rx_frame_length() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return rx_frame_;
}

uint64_t SfpRadio::current_timestamp() const { return timestamp_.load(); }

// ---------------------------------------------------------------------------------------------
// Receive stream (device to host)

void SfpRadio::set_rx_fault(RxFault fault, uint32_t after_packets) {
    std::lock_guard<std::mutex> guard(mutex_);
    rx_fault_ = fault;
    rx_fault_after_ = after_packets;
}

// Sends without blocking so that stop and mask changes are noticed even when the host does not
// read. `aborted` means the generation moved on and the connection stays usable; `failed` ends the
// connection.
SfpRadio::SendResult SfpRadio::send_all(int fd, const uint8_t *data, size_t n, uint64_t generation) {
    while (n > 0) {
        if (stopping_) return SendResult::failed;
        if (stream_generation_.load() != generation) return SendResult::aborted;
        const ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            data += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return SendResult::failed;
        // A full socket buffer leads here. The wait lasts at most one slice, because a mask change
        // does not touch the wake pipe and is seen only by looping back to the generation check.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, kSliceMs) < 0 && errno != EINTR) return SendResult::failed;
        if (fds[0].revents & (POLLERR | POLLHUP)) return SendResult::failed;
    }
    return SendResult::done;
}

// Builds one packet per port in the mask, in rising port order and with a common timestamp, and
// sends them as one block. Each is a 64-byte header plus 4 bytes per sample, with no padding after
// it: 2 ports of 100 samples make 2 * 464 = 928 bytes.
SfpRadio::SendResult SfpRadio::stream_frame(int fd, uint32_t mask, uint32_t frame, uint64_t generation) {
    std::vector<unsigned> ports;
    for (unsigned c = 0; c < 16; ++c)
        if (mask & (1u << c)) ports.push_back(c);
    const size_t packet = kMetaSize + size_t{frame} * 4;
    thread_local std::vector<uint8_t> block;
    // Kept between frames to reuse its memory; assign() zeroes it again, which also fills the
    // unused header bytes.
    block.assign(packet * ports.size(), 0);
    const uint64_t ts = timestamp_.load();
    for (size_t i = 0; i < ports.size(); ++i) {
        uint8_t *p = block.data() + i * packet;
        put32(p, kMagic);
        p[4] = static_cast<uint8_t>(frame);
        p[5] = static_cast<uint8_t>(frame >> 8);
        p[6] = static_cast<uint8_t>(ports[i]);
        p[7] = 0;
        put64(p + 8, ts);
        fill_samples(ports[i], ts, frame, p + kMetaSize);
    }
    // A pending fault lands on one packet of this frame, or waits for a later frame.
    RxFault fault = RxFault::none;
    size_t at = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (rx_fault_ != RxFault::none) {
            if (rx_fault_after_ < ports.size()) {
                fault = rx_fault_;
                at = rx_fault_after_;
                // The other faults happen once. A stall stays set with its count at 0, so after a
                // mask change the next frame stalls again in its first packet, until
                // set_rx_fault() replaces it.
                if (fault != RxFault::stall_mid_packet) rx_fault_ = RxFault::none;
                rx_fault_after_ = 0;
            } else {
                rx_fault_after_ -= static_cast<uint32_t>(ports.size());
            }
        }
    }
    uint8_t *bad = block.data() + at * packet;
    size_t length = block.size();
    switch (fault) {
    case RxFault::bad_head: put32(bad, 0x0BADF00D); break;
    case RxFault::foreign_port: {
        // Picks the lowest port outside the mask: mask 0x5 gives port 1.
        unsigned foreign = 0;
        while (foreign < 15 && (mask & (1u << foreign))) ++foreign;
        bad[6] = static_cast<uint8_t>(foreign);
        break;
    }
    // Announces 65535 samples, above the limit of 65504, while the packet keeps its real length.
    case RxFault::oversized_nsamples: bad[4] = 0xFF, bad[5] = 0xFF; break;
    case RxFault::stall_mid_packet:
    // Cuts the block in the middle of the chosen packet. With packets of 464 bytes and at = 1,
    // that is 464 + 232 = 696 bytes, so the first packet arrives whole.
    case RxFault::close: length = at * packet + packet / 2; break;
    case RxFault::none: break;
    }
    const SendResult r = send_all(fd, block.data(), length, generation);
    if (r != SendResult::done) return r;
    if (fault == RxFault::close) {
        ::shutdown(fd, SHUT_RDWR);
        return SendResult::failed;
    }
    if (fault == RxFault::stall_mid_packet) {
        // Hold the connection open, sending nothing, until the stream is changed or stopped.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || generation_ != generation; });
        return SendResult::aborted;
    }
    // Reached only when the whole frame was handed to the socket. An aborted frame leaves the
    // timestamp where it was, and the next frame starts from the same sample.
    rx_packets_ += ports.size();
    timestamp_ += frame;
    return SendResult::done;
}

void SfpRadio::rx_loop() {
    for (;;) {
        const int fd = accept_on(kSamplesToHost);
        if (fd < 0) return;
        bool open = true;
        while (open && !stopping_) {
            uint32_t mask = 0, frame = 0;
            uint64_t generation = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Drops mask bits for channels the radio does not have: 4 channels give 0xF.
                // Sixteen or more are handled apart, which keeps the shift below the width of the
                // type.
                const uint32_t limit = options_.channels >= 16 ? 0xFFFF : (1u << options_.channels) - 1;
                mask = rx_mask_ & limit;
                frame = rx_frame_;
                generation = generation_;
                // Taken under the same lock as the mask copy, so the acknowledgement means that
                // this thread has left the old frame and will send with the new settings. This
                // releases the set command waiting in handle_command().
                acked_generation_ = generation_;
                changed_.notify_all();
                if (mask == 0 || frame == 0 || frame > kMaxPacketSamples) {
                    // The mutex must not be held during the poll, or the command thread could not
                    // store a new mask.
                    lock.unlock();
                    // The host never writes here: readable means it has closed. A short wait keeps
                    // both a host that closes and a new mask from waiting long.
                    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                    if (::poll(fds, 2, kIdlePollMs) > 0 && (fds[0].revents != 0)) open = false;
                    continue;
                }
            }
            const SendResult r = stream_frame(fd, mask, frame, generation);
            // An aborted frame keeps the connection; the next pass picks up the new mask and
            // acknowledges it.
            if (r == SendResult::failed) open = false;
        }
        drop_connection(kSamplesToHost, fd);
        if (stopping_) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Transmit stream (host to device)

void SfpRadio::tx_loop() {
    std::vector<uint8_t> buffer(size_t{1} << 20);
    for (;;) {
        const int fd = accept_on(kSamplesFromHost);
        if (fd < 0) return;
        while (!stopping_) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // While reading is switched off nothing is taken from the socket, so its buffers
                // fill and the host's sends eventually block.
                changed_.wait(lock, [this] { return tx_reading_ || stopping_.load(); });
            }
            if (stopping_) break;
            // Not blocking here brings the thread back to the tx_reading_ check once the socket is
            // empty, instead of leaving it inside a read that would take data after reading was
            // switched off.
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0) {
                consume_tx(buffer.data(), static_cast<size_t>(got));
                // consume_tx() has released the mutex by now; this wakes wait_tx_bytes().
                changed_.notify_all();
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) break;
        }
        drop_connection(kSamplesFromHost, fd);
        if (stopping_) return;
    }
}

void SfpRadio::set_tx_reading(bool reading) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        tx_reading_ = reading;
    }
    changed_.notify_all();
}

// Parses the packet stream from chunks cut at arbitrary places: what is left of payload, padding
// or a partial header stays in parser_ until the next call. After a bad header the packet
// boundaries are lost, so later bytes are still counted and recorded but no longer parsed.
void SfpRadio::consume_tx(const uint8_t *data, size_t n) {
    std::lock_guard<std::mutex> guard(mutex_);
    tx_received_ += n;
    if (options_.record_tx_bytes) tx_bytes_.insert(tx_bytes_.end(), data, data + n);
    TxParser &s = parser_;
    while (n > 0 && !s.broken) {
        if (s.payload > 0) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(s.payload, n));
            s.payload -= take;
            data += take;
            n -= take;
            continue;
        }
        if (s.padding > 0) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(s.padding, n));
            if (std::any_of(data, data + take, [](uint8_t b) { return b != 0; }))
                tx_errors_.push_back("padding is not zero");
            s.padding -= take;
            data += take;
            n -= take;
            continue;
        }
        // Reached only with no payload or padding outstanding, so these bytes belong to a header.
        // It is gathered up to 64 bytes, possibly over several calls.
        const size_t take = std::min(kMetaSize - s.have, n);
        std::memcpy(s.header.data() + s.have, data, take);
        s.have += take;
        data += take;
        n -= take;
        if (s.have < kMetaSize) break;
        s.have = 0;
        const uint32_t head = get32(s.header.data());
        const uint16_t count = static_cast<uint16_t>(s.header[4] | s.header[5] << 8);
        const uint8_t port = s.header[6];
        if (head != kMagic || count > kMaxPacketSamples || port > 15) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(head));
            tx_errors_.push_back(std::string("bad packet header: head ") + hex + " nsamples " +
                                 std::to_string(count) + " port " + std::to_string(port));
            s.broken = true;
            break;
        }
        if (options_.record_tx_packets)
            tx_packets_.push_back(TxPacket{port, count, s.header[7], get64(s.header.data() + 8)});
        s.payload = uint64_t{count} * 4;
        // Padding fills the samples up to a multiple of 16. A count of 20 leaves 4 over, so 12
        // more samples, 48 bytes, follow the 80 bytes of payload; a count of 32 or 0 needs none.
        s.padding = count % 16 != 0 ? static_cast<uint64_t>(16 - count % 16) * 4 : 0;
    }
}

std::vector<SfpRadio::TxPacket> SfpRadio::tx_packets() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tx_packets_;
}

std::vector<uint8_t> SfpRadio::tx_bytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tx_bytes_;
}

std::vector<std::string> SfpRadio::tx_errors() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tx_errors_;
}

// Counts raw bytes, headers and padding included, since the last clear_tx(). One packet of 20
// samples is 64 + 80 + 48 = 192 bytes.
bool SfpRadio::wait_tx_bytes(uint64_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return tx_received_.load() >= n; });
}

// Resets the parser too, so the next byte received is taken as the start of a header. Call it
// between packets, when everything sent so far has been consumed.
void SfpRadio::clear_tx() {
    std::lock_guard<std::mutex> guard(mutex_);
    tx_bytes_.clear();
    tx_packets_.clear();
    tx_errors_.clear();
    tx_received_ = 0;
    parser_ = TxParser{};
}

}  // namespace sim
