/*
 * Plays the device side of USB transfers, first as a bootloader and then as a running radio, with
 * all state kept in memory. Control transfers fill or read back the boot memory, and an execute
 * request checks that memory against the expected image before the unit re-enumerates as running
 * or disappears. Bulk transfers first consult the scripted faults, then reach the command parser,
 * the reply queue, the receive stream or the transmit parser. Nothing here sleeps or reads a
 * clock: callers pass the current time in, and bulk transfers hand back how long to wait.
 */
#include "sim/links/usb/fx3_model.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

#include "fx3_firmware_image.h"

namespace sim::usb {

namespace {

// Not owned: whoever installs a bus must clear the pointer before that bus is destroyed.
UsbBus *g_bus = nullptr;

constexpr uint8_t kVendorRequest = 0xA0;
constexpr uint32_t kItcmEnd = 0x4000;
constexpr uint32_t kSysmemBase = 0x40000000;
constexpr uint32_t kSysmemEnd = 0x40080000;
constexpr uint32_t kHead = 0xDEADBEEF;

// Assembles the value byte by byte, least significant first, so the result does not depend on the
// host's byte order or on alignment. Bytes EF BE AD DE give 0xDEADBEEF.
uint32_t get32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t get64(const uint8_t *p) { return uint64_t{get32(p)} | uint64_t{get32(p + 4)} << 32; }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

UsbBus *current_bus() { return g_bus; }
void install_bus(UsbBus *bus) { g_bus = bus; }

// Units are held through shared pointers, so the returned reference stays valid when a later add
// makes the vector reallocate.
Fx3Device &UsbBus::add(Mode mode, int speed) {
    units_.push_back(std::make_shared<Fx3Device>(*this, mode, speed));
    return *units_.back();
}

// Keeps a reference to the bus for later address requests, so the bus must outlive the unit. The
// expected image is only a view; a replacement set by a test must stay alive as long as it is in
// use.
Fx3Device::Fx3Device(UsbBus &bus, Mode mode, int speed) : bus_(bus), mode_(mode), speed_(speed) {
    address_ = bus_.next_address();
    expected_image_ = std::span<const uint8_t>(SlaveFifoSync_sdk13_16k_x2, SlaveFifoSync_sdk13_16k_x2_size);
}

// Q is the bitwise complement of I, so swapped or shifted components show up in a comparison. Port
// 1, k 3 gives base 0x1006, hence I 4102 and Q -4103. The narrowing makes the pattern repeat every
// 32768 samples.
std::pair<int16_t, int16_t> Fx3Device::rx_sample(unsigned port, uint64_t k) {
    const auto base = static_cast<uint32_t>(port * 0x1000 + k * 2);
    return {static_cast<int16_t>(base), static_cast<int16_t>(~base)};
}

// The same scheme in 8 bits: port 1, k 2 gives base 38, hence I 38 and Q -39. The pattern repeats
// every 256 samples.
std::pair<int8_t, int8_t> Fx3Device::rx_sample8(unsigned port, uint64_t k) {
    const auto base = static_cast<uint32_t>(port * 0x20 + k * 3);
    return {static_cast<int8_t>(base), static_cast<int8_t>(~base)};
}

uint64_t Fx3Device::param(uint8_t chip, uint8_t cmd) const {
    auto it = params_.find({chip, cmd});
    return it == params_.end() ? 0 : it->second;
}

std::vector<int> Fx3Device::bulk_in_sizes(uint8_t endpoint) const {
    auto it = in_sizes_.find(endpoint);
    return it == in_sizes_.end() ? std::vector<int>{} : it->second;
}

std::vector<int> Fx3Device::bulk_out_sizes(uint8_t endpoint) const {
    auto it = out_sizes_.find(endpoint);
    return it == out_sizes_.end() ? std::vector<int>{} : it->second;
}

unsigned Fx3Device::halt_clears(uint8_t endpoint) const {
    auto it = halt_clears_.find(endpoint);
    return it == halt_clears_.end() ? 0 : it->second;
}

// Counts a new generation and drops the claim even when the unit is going away. A unit that comes
// back gets a fresh address and stays hidden until the delay has passed. Scripted faults, the
// parameter store and the recorded history are kept, so a test can still inspect or rely on them
// after a reset.
void Fx3Device::reenumerate(Mode mode, uint64_t now_ns) {
    ++generation_;
    mode_ = mode;
    claimed_by = nullptr;
    if (mode == Mode::gone) return;
    address_ = bus_.next_address();
    visible_from_ns_ = now_ns + reenumerate_delay_ns;
    // A fresh start of the device firmware: nothing streams, nothing waits.
    replies_.clear();
    halted_.clear();
    rx_mask_ = 0;
    frame_ = 0;
    wire8_ = false;
    rx_on_ = true;
    streaming_ = false;
    group_.clear();
    group_pos_ = 0;
    residue_.clear();
    residue_pos_ = 0;
    tx_pending_.clear();
}

// The whole range must lie in one region. Comparing the length with the space left avoids overflow
// in address + length: at 0x3FFF one byte is left, so a length of 2 yields nullptr.
uint8_t *Fx3Device::mem_at(uint32_t address, size_t length) {
    if (address < kItcmEnd && length <= kItcmEnd - address) return itcm_.data() + address;
    if (address >= kSysmemBase && address < kSysmemEnd && length <= kSysmemEnd - address)
        return sysmem_.data() + (address - kSysmemBase);
    return nullptr;
}

// The cast lets const callers share the range check in mem_at; the memory is only read. A range
// outside both regions gives an empty vector, which image_matches detects by its size.
std::vector<uint8_t> Fx3Device::memory(uint32_t address, size_t length) const {
    auto *self = const_cast<Fx3Device *>(this);
    const uint8_t *p = self->mem_at(address, length);
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + length);
}

// The model's own walk of the expected image: every section's data must be in memory where it
// loads, and the jump must go to the image's entry.
bool Fx3Device::image_matches(uint32_t entry) const {
    const std::span<const uint8_t> img = expected_image_;
    // The walk starts after a 4-byte image header. Each section is a word count, a load address
    // and the data, so a section of 3 words advances by 8 + 12 = 20 bytes. A count of zero ends
    // the list, and its address field holds the entry point. Running out of image before that
    // record counts as a mismatch.
    size_t at = 4;
    while (at + 8 <= img.size()) {
        const uint32_t words = get32(img.data() + at);
        const uint32_t address = get32(img.data() + at + 4);
        if (words == 0) return address == entry;
        const size_t bytes = size_t{words} * 4;
        if (at + 8 + bytes > img.size()) return false;
        const std::vector<uint8_t> held = memory(address, bytes);
        if (held.size() != bytes || std::memcmp(held.data(), img.data() + at + 8, bytes) != 0) return false;
        at += 8 + bytes;
    }
    return false;
}

int Fx3Device::control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                       uint16_t length, uint64_t now_ns) {
    // Every exit of control goes through this, so refused requests are logged too, with the result
    // the host saw.
    auto record = [&](int result) {
        controls_.push_back({request_type, request, value, index, length, result});
        return result;
    };
    if (mode_ != Mode::bootloader || request != kVendorRequest) return record(LIBUSB_ERROR_PIPE);
    // The two 16-bit setup fields form one address: value 0x0100 with index 0x4000 means
    // 0x40000100.
    const uint32_t address = uint32_t{value} | uint32_t{index} << 16;
    if (length > 4096) return record(LIBUSB_ERROR_PIPE);
    if (request_type == 0x40 && length == 0) {
        // The verdict on the image is independent of the reported result: with an override the
        // host may see an error while the unit still boots, or success while it drops off the bus.
        const bool good = image_matches(address);
        const int result = faults.execute_override ? faults.execute_result : 0;
        record(result);
        if (good) {
            ++boots_;
            reenumerate(Mode::running, now_ns);
        } else {
            boot_failed_ = true;
            reenumerate(Mode::gone, now_ns);
        }
        return result;
    }
    uint8_t *mem = mem_at(address, length);
    if (mem == nullptr || data == nullptr) return record(LIBUSB_ERROR_PIPE);
    if (request_type == 0x40) {
        // Only writes that passed the address check are numbered. The data is stored before the
        // result is replaced, so a write reported as failed has still changed memory.
        const int n = writes_++;
        std::memcpy(mem, data, length);
        if (n == faults.write_result_at) return record(faults.write_result);
        return record(length);
    }
    if (request_type == 0xC0) {
        const int n = readbacks_++;
        int moved = length;
        if (n == faults.short_readback && moved > 0)
            moved = faults.short_readback_bytes >= 0 ? std::min<int>(faults.short_readback_bytes, moved) : moved - 1;
        std::memcpy(data, mem, static_cast<size_t>(moved));
        // Flips a bit in the host's copy only; the device memory stays intact, so a later read
        // back or the execute check sees the right data.
        if (n == faults.corrupt_readback && moved > 0) data[moved / 2] ^= 0x10;
        return record(moved);
    }
    return record(LIBUSB_ERROR_PIPE);
}

// Record layout: magic in bytes 0-3, command in 4, set flag in 5, chip in 6, little-endian value
// in 8-15. The record is logged before the magic is checked, so dropped ones are visible to tests
// as well. A get only queues a reply; a set stores its value, may act on it, and is not answered.
void Fx3Device::command(const uint8_t *bytes, uint64_t now_ns) {
    commands_.emplace_back(bytes, bytes + 16);
    if (get32(bytes) != kHead) return;  // the firmware drops records without the magic
    const uint8_t cmd = bytes[4];
    const bool set = bytes[5] == 1;
    const uint8_t chip = bytes[6];
    const uint64_t value = get64(bytes + 8);
    if (!set) {
        if (faults.drop_replies) return;
        reply r{now_ns + faults.reply_delay_ns, std::vector<uint8_t>(16)};
        // The delay applies to one reply. A get dropped above leaves it pending for the next
        // answered one.
        faults.reply_delay_ns = 0;
        put32(r.bytes.data(), kHead);
        r.bytes[4] = cmd;
        r.bytes[6] = chip;
        put64(r.bytes.data() + 8, param(chip, cmd));
        replies_.push_back(std::move(r));
        return;
    }
    params_[{chip, cmd}] = value;
    switch (cmd) {
    case 23:
        rx_on_ = value != 0;
        if (rx_on_ && rx_mask_ != 0) start_stream();
        if (!rx_on_) stop_stream();
        break;
    case 43:
        // Only the low four bits select channels, so a value of 0x10 counts as a stop. A non-zero
        // mask sent during streaming restarts the stream from its first timestamp.
        if ((value & 0x0F) == 0) {
            if (faults.keeps_streaming) break;
            stop_stream();  // the residue still has the old channels
            rx_mask_ = 0;
        } else {
            rx_mask_ = static_cast<uint32_t>(value) & 0x0F;
            if (rx_on_) start_stream();
        }
        break;
    // A running stream picks the new length up when it builds its next group. This command does
    // not start a stream by itself.
    case 44:
        frame_ = static_cast<uint32_t>(value);
        break;
    case 45:
        speed_ = speed_after_reset;
        reenumerate(Mode::running, now_ns);
        break;
    case 82:
        wire8_ = value != 0;
        break;
    default:
        break;
    }
}

// Without a frame length nothing starts, so 44 has to come before the 43 or 23 that enables
// reception. Starting discards unread residue and resets the timestamp, sample and packet
// counters.
void Fx3Device::start_stream() {
    if (frame_ == 0) return;
    streaming_ = true;
    residue_.clear();
    residue_pos_ = 0;
    group_.clear();
    group_pos_ = 0;
    rx_ts_ = rx_start_timestamp;
    rx_k_ = 0;
    rx_packets_ = 0;
}

// Must run while the old mask is still set, because build_group uses it for the extra group. With
// 1000 bytes read of a 4096-byte group, the residue is 3096 + 4096 = 7192 bytes; if no group was
// built yet, it is a single group.
void Fx3Device::stop_stream() {
    if (!streaming_ || faults.keeps_streaming) return;
    // What is already in the FIFO stays there: the rest of this group and the next one.
    residue_.assign(group_.begin() + static_cast<std::ptrdiff_t>(group_pos_), group_.end());
    build_group();
    residue_.insert(residue_.end(), group_.begin(), group_.end());
    residue_pos_ = 0;
    group_.clear();
    group_pos_ = 0;
    streaming_ = false;
}

void Fx3Device::build_group() {
    const unsigned b = wire8_ ? 2 : 4;
    const size_t packet = 64 + size_t{frame_} * b;
    size_t g = 0;
    for (unsigned p = 0; p < 16; ++p)
        if (rx_mask_ & (1u << p)) g += packet;
    // Always adds between 1 and 1024 bytes. One 16-bit channel with 1000 samples makes 64 + 4000 =
    // 4064 bytes, padded to 4096; with 240 samples it makes exactly 1024, padded to 2048.
    const size_t padded = g - g % 1024 + 1024;
    group_.assign(padded, 0);
    uint8_t *at = group_.data();
    for (unsigned p = 0; p < 16; ++p) {
        if (!(rx_mask_ & (1u << p))) continue;
        const uint64_t n = rx_packets_++;
        // Packets are numbered across channels, not per group. An unset fault of -1 converts to
        // the largest uint64_t, a number the counter does not reach in practice.
        put32(at, n == static_cast<uint64_t>(faults.corrupt_rx_packet) ? 0x12345678u : kHead);
        at[4] = static_cast<uint8_t>(frame_);
        at[5] = static_cast<uint8_t>(frame_ >> 8);
        at[6] = static_cast<uint8_t>(n == static_cast<uint64_t>(faults.wrong_rx_port_packet) ? 15 : p);
        at[7] = 0;
        put64(at + 8, rx_ts_);
        uint8_t *s = at + 64;
        for (uint32_t k = 0; k < frame_; ++k) {
            if (wire8_) {
                auto [i, q] = rx_sample8(p, rx_k_ + k);
                *s++ = static_cast<uint8_t>(i);
                *s++ = static_cast<uint8_t>(q);
            } else {
                auto [i, q] = rx_sample(p, rx_k_ + k);
                *s++ = static_cast<uint8_t>(i);
                *s++ = static_cast<uint8_t>(static_cast<uint16_t>(i) >> 8);
                *s++ = static_cast<uint8_t>(q);
                *s++ = static_cast<uint8_t>(static_cast<uint16_t>(q) >> 8);
            }
        }
        at += packet;
    }
    // Advanced once per group, after all channels, so every packet of a group carries the same
    // timestamp and sample range.
    rx_k_ += frame_;
    rx_ts_ += frame_;
    group_pos_ = 0;
}

// SIZE_MAX stands for an endless supply, since a running stream builds groups on demand.
size_t Fx3Device::rx_available() const {
    if (residue_pos_ < residue_.size()) return residue_.size() - residue_pos_;
    return streaming_ ? SIZE_MAX : 0;
}

int Fx3Device::rx_read(uint8_t *data, int length) {
    int moved = 0;
    while (moved < length && residue_pos_ < residue_.size()) {
        const size_t n = std::min(static_cast<size_t>(length - moved), residue_.size() - residue_pos_);
        std::memcpy(data + moved, residue_.data() + residue_pos_, n);
        residue_pos_ += n;
        moved += static_cast<int>(n);
    }
    if (moved > 0 || !streaming_) return moved;  // a short packet ends the transfer
    while (moved < length) {
        // A built group holds at least 1024 bytes, so each pass makes progress and the request is
        // filled completely, across group boundaries if needed.
        if (group_pos_ >= group_.size()) build_group();
        const size_t n = std::min(static_cast<size_t>(length - moved), group_.size() - group_pos_);
        std::memcpy(data + moved, group_.data() + group_pos_, n);
        group_pos_ += n;
        moved += static_cast<int>(n);
    }
    return moved;
}

// Transfers need not line up with packets: an incomplete tail stays in tx_pending_ and is parsed
// again from its header once more bytes arrive. The raw bytes are logged separately, whatever the
// parser makes of them.
void Fx3Device::tx_take(const uint8_t *data, size_t length) {
    tx_bytes_.insert(tx_bytes_.end(), data, data + length);
    tx_pending_.insert(tx_pending_.end(), data, data + length);
    const size_t b = wire8_ ? 2 : 4;
    size_t at = 0;
    while (tx_pending_.size() - at >= 64) {
        const uint8_t *h = tx_pending_.data() + at;
        if (get32(h) != kHead) {
            ++tx_errors_;  // no way to find the next packet: drop what is queued
            at = tx_pending_.size();
            break;
        }
        const uint16_t ns = static_cast<uint16_t>(h[4] | h[5] << 8);
        const size_t body = ns * b;
        // Rounds header plus payload up to a multiple of 64. With 100 samples of 4 bytes, 464
        // becomes 512, leaving 48 bytes of padding.
        const size_t total = (64 + body + 63) / 64 * 64;
        if (tx_pending_.size() - at < total) break;
        TxPacket p{ns, h[6], h[7], get64(h + 8), std::vector<uint8_t>(h + 64, h + 64 + body), total - 64 - body};
        // Non-zero padding counts as one error per packet, however many bytes are wrong, and the
        // packet is still recorded.
        for (size_t i = 64 + body; i < total; ++i)
            if (h[i] != 0) {
                ++tx_errors_;
                break;
            }
        if (p.port > 15) ++tx_errors_;
        tx_packets_.push_back(std::move(p));
        at += total;
    }
    // Erased once after the loop, because h points into this buffer while packets are being
    // parsed.
    tx_pending_.erase(tx_pending_.begin(), tx_pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

int Fx3Device::bulk(uint8_t endpoint, uint8_t *data, int length, int *moved, unsigned timeout_ms, uint64_t now_ns,
                    uint64_t *wait_ns) {
    *moved = 0;
    *wait_ns = 0;
    const bool in = endpoint & 0x80;
    (in ? in_sizes_ : out_sizes_)[endpoint].push_back(length);
    const uint64_t timeout_ns = uint64_t{timeout_ms} * 1'000'000;
    if (mode_ != Mode::running) return LIBUSB_ERROR_IO;
    if (endpoint != 0x01 && endpoint != 0x02 && endpoint != 0x81 && endpoint != 0x82) return LIBUSB_ERROR_IO;
    if (halted_[endpoint]) return LIBUSB_ERROR_PIPE;
    if (length < 0) return LIBUSB_ERROR_INVALID_PARAM;

    // A fault is used up only by a transfer that passed the checks above, so transfers refused on
    // a halted endpoint leave the script untouched. Queued none entries let transfers through:
    // none, none, stall hits the third.
    auto &queue = bulk_faults_[endpoint];
    if (!queue.empty()) {
        const BulkFault f = queue.front();
        queue.pop_front();
        switch (f.kind) {
        case BulkFault::none:
            break;
        case BulkFault::short_count: {
            const int n = std::min(f.bytes, length);
            // A short read succeeds at once with fewer bytes, whereas a short write takes its
            // first n bytes and then reports a time-out after the full wait.
            if (in) {
                std::vector<uint8_t> scratch(static_cast<size_t>(length));
                const int got = endpoint == 0x81 ? rx_read(scratch.data(), n) : 0;
                std::memcpy(data, scratch.data(), static_cast<size_t>(got));
                *moved = got;
                rx_bytes_read_ += static_cast<uint64_t>(got);
                return 0;
            }
            if (endpoint == 0x01) tx_take(data, static_cast<size_t>(n));
            *moved = n;
            *wait_ns = timeout_ns;
            return LIBUSB_ERROR_TIMEOUT;
        }
        case BulkFault::zero_length:
            return 0;
        case BulkFault::timeout:
            *wait_ns = timeout_ns;
            return LIBUSB_ERROR_TIMEOUT;
        case BulkFault::stall:
            halted_[endpoint] = true;
            return LIBUSB_ERROR_PIPE;
        case BulkFault::no_device:
            reenumerate(Mode::gone, now_ns);
            return LIBUSB_ERROR_NO_DEVICE;
        }
    }

    switch (endpoint) {
    case 0x02:
        // The firmware takes whole command records; a record sent in pieces is not modelled.
        if (length == 16) command(data, now_ns);
        *moved = length;
        return 0;
    case 0x82: {
        // A reply that is not due in time stays queued. If it is due in 300 ms, a 100 ms read
        // times out, and a 500 ms read issued after that gets it with a wait of 200 ms. Only the
        // front is examined, so a late reply also holds back those behind it.
        if (replies_.empty() || replies_.front().ready_ns > now_ns + timeout_ns) {
            *wait_ns = timeout_ns;
            return LIBUSB_ERROR_TIMEOUT;
        }
        reply r = std::move(replies_.front());
        replies_.pop_front();
        if (r.ready_ns > now_ns) *wait_ns = r.ready_ns - now_ns;
        if (length < 16) return LIBUSB_ERROR_OVERFLOW;
        std::memcpy(data, r.bytes.data(), 16);
        *moved = 16;
        return 0;
    }
    case 0x81: {
        if (rx_available() == 0) {
            *wait_ns = timeout_ns;
            return LIBUSB_ERROR_TIMEOUT;
        }
        *moved = rx_read(data, length);
        rx_bytes_read_ += static_cast<uint64_t>(*moved);
        return 0;
    }
    case 0x01:
        tx_take(data, static_cast<size_t>(length));
        *moved = length;
        return 0;
    default:
        return LIBUSB_ERROR_IO;
    }
}

// Lifts the halt only; queued faults and buffered data stay as they are.
int Fx3Device::clear_halt(uint8_t endpoint) {
    ++halt_clears_[endpoint];
    halted_[endpoint] = false;
    return 0;
}

}  // namespace sim::usb
