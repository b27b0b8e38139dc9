/*
 * Simulates a DMA card behind device nodes: one register window, plus a read node and a write node
 * for each engine. The constructor adds the nodes, which reach the shared State through weak
 * pointers, and State's one mutex guards registers, streams and logs. A store at offset 0 is a
 * doorbell that is answered later through the virtual clock, while the mask and frame slots decide
 * which packets the reads generate. Written bytes are parsed back into packets and samples, and
 * format errors go to a fault list. The XdmaCard methods set up replies and faults and return
 * copies of what was recorded.
 */
#include "sim/links/xdma/xdma_card.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace sim::xdma {
namespace {

constexpr uint32_t kMagic = 0xDEADBEEF;
constexpr uint32_t kBadMagic = 0x0BADF00D;
// 1 MiB, which is 256 chip pages of 4096 bytes.
constexpr uint64_t kWindowBytes = 0x100000;
constexpr uint32_t kChipPage = 4096;
constexpr uint8_t kCmdMask = 43;
constexpr uint8_t kCmdFrame = 44;
// A packet index that the produced counter does not reach in practice, so a fault set to it stays
// off.
constexpr uint64_t kNever = ~uint64_t{0};

// Byte offset of a command's 8-byte slot. Chip 2 with command 43 gives 2 * 4096 + 43 * 8 = 8536.
// The highest command, 255, starts at 2040, so a slot stays inside its page.
uint32_t slot_of(uint32_t chip, uint8_t cmd) { return chip * kChipPage + uint32_t{cmd} * 8; }

// The put and get helpers fix the byte order as little-endian, whatever the host uses, and work at
// unaligned addresses.
void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t get64(const uint8_t *p) { return uint64_t{get32(p)} | uint64_t{get32(p + 4)} << 32; }

// State of one card-to-host stream. A read takes its bytes from the pre-built stream if there is
// one, otherwise from the queued bytes, then the rest of a split packet, then new packets.
struct C2hEngine {
    std::vector<uint8_t> queued;
    size_t queued_pos = 0;
    std::vector<uint8_t> part;  // the rest of a packet that did not fit the last read
    size_t part_pos = 0;
    unsigned next_port = 0;
    // Index of the next sample for each port. It gives both the timestamp and the sample values,
    // so each port's stream runs on without gaps.
    std::array<uint64_t, 16> sample_no{};
    // Counts generated packets; bad_head_at and foreign_at are compared with it.
    uint64_t produced = 0;
    uint64_t bad_head_at = kNever;
    uint64_t foreign_at = kNever;
    bool short_next = false;
    uint64_t bytes_read = 0;
    std::vector<uint8_t> prebuilt;  // served round and round when not empty
    size_t prebuilt_pos = 0;
    const uint8_t *last_whole = nullptr;  // buffer of the last read of the whole pre-built stream
};

// State of one host-to-card stream. Packets may be split over writes in any way: the unfinished
// tail waits in carry until later writes complete it.
struct H2cEngine {
    std::vector<uint8_t> carry;
    uint64_t parsed = 0;  // stream offset of carry's first byte
    // Set at the first bad head, as the next packet start can then no longer be found. Only
    // clear_tx resets it.
    bool broken = false;
    std::vector<RxPacket> packets;
    std::array<std::vector<int16_t>, 16> samples;
    std::vector<uint8_t> bytes;
    std::vector<size_t> write_sizes;
    uint64_t total = 0;
    bool short_next = false;
};

}  // namespace

struct XdmaCard::State {
    // answer, read and write lock this themselves. The other member functions expect it to be
    // held, and since it is not recursive they must not lock it again.
    mutable std::mutex m;
    CardConfig cfg;
    VirtualClock *clock = nullptr;
    bool firmware_driven = false;
    uint32_t subdev2_chip = 2;
    std::vector<uint32_t> words = std::vector<uint32_t>(kWindowBytes / 4);
    std::map<std::pair<uint32_t, uint8_t>, uint64_t> replies;
    bool silent = false;
    std::set<std::pair<uint32_t, uint8_t>> silent_slots;
    std::vector<uint32_t> doorbells;
    std::vector<std::string> faults;
    std::vector<C2hEngine> c2h;
    std::vector<H2cEngine> h2c;
    bool padded = true, keep_samples = true, keep_bytes = false;
    int live_maps = 0;

    std::pair<uint32_t, uint32_t> board_stream{0, 0};  // mask and frame of the last read
    uint32_t slot_word(uint32_t chip, uint8_t cmd) const { return words[slot_of(chip, cmd) / 4]; }

    // Ports that the engine sends, one bit each for 16 ports. With a board bus only engine 0 has a
    // stream. Without one, engine 0 joins the masks of chip 0 and the second sub-device, and other
    // engines use chip 2.
    uint32_t engine_mask(int e) const {
        if (cfg.board_bus != nullptr) return e == 0 && cfg.board_rx_mask ? cfg.board_rx_mask() & 0xFFFF : 0;
        if (e == 0) return (slot_word(0, kCmdMask) | slot_word(subdev2_chip, kCmdMask)) & 0xFFFF;
        return slot_word(2, kCmdMask) & 0xFFFF;
    }
    uint32_t engine_frame(int e) const {
        if (cfg.board_bus != nullptr) return e == 0 && cfg.board_rx_frame ? cfg.board_rx_frame() : 0;
        if (e == 0) {
            // Chip 0 decides the frame length for engine 0; the second sub-device's value counts
            // only while chip 0 holds 0.
            const uint32_t f = slot_word(0, kCmdFrame);
            return f != 0 ? f : slot_word(subdev2_chip, kCmdFrame);
        }
        return slot_word(2, kCmdFrame);
    }

    // Completes a doorbell whose value was a slot offset: 33792 is 8 * 4096 + 128 * 8, so chip 8
    // and command 128. The reply is looked up now, not when the doorbell was rung, so a change
    // made during the delay counts.
    void answer(uint32_t offset) {
        std::lock_guard<std::mutex> g(m);
        const uint32_t chip = offset / kChipPage;
        const auto cmd = static_cast<uint8_t>((offset % kChipPage) / 8);
        auto it = replies.find({chip, cmd});
        // A reply can be set for a chip beyond the window: chip 256 would start at byte 1048576,
        // just past the end, and is not stored.
        if (it != replies.end() && offset + 8 <= kWindowBytes) {
            words[offset / 4] = static_cast<uint32_t>(it->second);
            words[offset / 4 + 1] = static_cast<uint32_t>(it->second >> 32);
        }
        // Replaces the doorbell value at offset 0 and marks the command as done. This happens
        // without a matching reply too; the slot then keeps its old contents.
        words[0] = 1;
    }

    // The card's stream changes when the mask or frame length of an engine is stored.
    void restart_streams() {
        // Applies to all engines. The rest of a split packet is dropped so that the new stream
        // opens with a head, but sample and packet counters run on, so timestamps do not go back.
        for (auto &e : c2h) {
            e.part.clear();
            e.part_pos = 0;
            e.next_port = 0;
            e.prebuilt.clear();  // built for the old mask or frame
            e.prebuilt_pos = 0;
            e.last_whole = nullptr;
        }
    }

    // Writes one whole packet of `frame` samples for the next port at `out`.
    void make_packet(C2hEngine &e, uint32_t mask, uint32_t frame, uint8_t *out) {
        // Takes the next set bit at or after next_port and wraps to the lowest one. Mask 0b0101
        // gives ports 0, 2, 0, 2. The mask must have a bit among the low 16, or the wrapping
        // search would not end; callers test for that.
        unsigned p = e.next_port;
        while (p < 16 && (mask & (1u << p)) == 0) ++p;
        if (p >= 16) {
            p = 0;
            while ((mask & (1u << p)) == 0) ++p;
        }
        e.next_port = p + 1;
        unsigned port = p;
        // Only the port byte in the header changes, to the lowest port outside the mask: mask
        // 0b0101 gives port 1. Samples and counters remain those of the port whose turn it is.
        if (e.produced == e.foreign_at) {
            port = 0;
            while (port < 15 && (mask & (1u << port)) != 0) ++port;
        }
        const uint64_t k0 = e.sample_no[p];
        std::memset(out, 0, 64);
        put32(out, e.produced == e.bad_head_at ? kBadMagic : kMagic);
        put16(out + 4, static_cast<uint16_t>(frame));
        out[6] = static_cast<uint8_t>(port);
        // The timestamp is that of the packet's first sample. With a frame of 256, a port's third
        // packet carries kFirstTimestamp + 512.
        put64(out + 8, kFirstTimestamp + k0);
        uint8_t *s = out + 64;
        for (uint32_t j = 0; j < frame; ++j, s += 4) {
            put16(s, static_cast<uint16_t>(sample_i(p, k0 + j)));
            put16(s + 2, static_cast<uint16_t>(sample_q(p, k0 + j)));
        }
        e.sample_no[p] = k0 + frame;
        ++e.produced;
    }

    ssize_t read(int engine, uint8_t *buf, size_t count) {
        std::lock_guard<std::mutex> g(m);
        C2hEngine &e = c2h[static_cast<size_t>(engine)];
        // Works once: a request for 4096 bytes is served as 2048, and the next one is whole again.
        if (e.short_next) {
            count /= 2;
            e.short_next = false;
        }
        size_t out = 0;
        auto take = [&](const std::vector<uint8_t> &from, size_t &pos) {
            const size_t n = std::min(count - out, from.size() - pos);
            std::memcpy(buf + out, from.data() + pos, n);
            pos += n;
            out += n;
        };
        if (cfg.board_bus != nullptr) {
            // The board's registers changed the stream since the last read: it starts afresh.
            const std::pair<uint32_t, uint32_t> now{engine_mask(engine), engine_frame(engine)};
            if (now != board_stream) {
                board_stream = now;
                restart_streams();
            }
        }
        // While a pre-built stream is set, queued bytes and split packets stay where they are.
        if (!e.prebuilt.empty()) return read_prebuilt(e, buf, count);
        if (e.queued_pos < e.queued.size()) take(e.queued, e.queued_pos);
        if (e.part_pos < e.part.size()) take(e.part, e.part_pos);
        // Capped because the header stores the frame length in 16 bits.
        const uint32_t mask = engine_mask(engine), frame = std::min<uint32_t>(engine_frame(engine), 0xFFFF);
        // Without ports or a frame length nothing is generated, so the read returns only the bytes
        // left over, possibly 0.
        if (mask != 0 && frame != 0) {
            const size_t packet = 64 + size_t{frame} * 4;
            while (out < count) {
                // Whole packets go straight into the caller's buffer, and only the last one passes
                // through part. With a frame of 256 a packet is 64 + 1024 = 1088 bytes: a read of
                // 3000 gets two whole packets and 824 bytes of a third, leaving 264 for the next
                // read.
                if (count - out >= packet) {
                    make_packet(e, mask, frame, buf + out);
                    out += packet;
                } else {
                    // Nothing unread is lost here: the loop is reached with room left only after
                    // the old part was used up.
                    e.part.assign(packet, 0);
                    e.part_pos = 0;
                    make_packet(e, mask, frame, e.part.data());
                    take(e.part, e.part_pos);
                }
            }
        }
        e.bytes_read += out;
        return static_cast<ssize_t>(out);
    }

    ssize_t read_prebuilt(C2hEngine &e, uint8_t *buf, size_t count) {
        const size_t size = e.prebuilt.size();
        // The same buffer already holds the whole stream from the last read, so the copy is
        // skipped. This relies on the caller leaving the buffer unchanged between the two reads.
        if (count == size && e.prebuilt_pos == 0 && buf == e.last_whole) {
            e.bytes_read += count;
            return static_cast<ssize_t>(count);
        }
        // Decided before the copy moves the position. Any read that is not one full lap from the
        // start clears the memory of the buffer.
        e.last_whole = count == size && e.prebuilt_pos == 0 ? buf : nullptr;
        // Wraps as often as needed: a stream of 1000 bytes and a read of 2500 give copies of 1000,
        // 1000 and 500, and the next read starts at 500.
        for (size_t out = 0; out < count;) {
            const size_t n = std::min(count - out, size - e.prebuilt_pos);
            std::memcpy(buf + out, e.prebuilt.data() + e.prebuilt_pos, n);
            out += n;
            e.prebuilt_pos = (e.prebuilt_pos + n) % size;
        }
        e.bytes_read += count;
        return static_cast<ssize_t>(count);
    }

    // Parses whole packets from the front of [p, p + len); returns the bytes consumed.
    size_t parse(H2cEngine &e, const uint8_t *p, size_t len) {
        size_t pos = 0;
        while (!e.broken && len - pos >= 64) {
            const uint8_t *h = p + pos;
            const uint32_t head = get32(h);
            if (head != kMagic) {
                char text[96];
                std::snprintf(text, sizeof text, "h2c: bad head 0x%08x at byte %llu", head,
                              static_cast<unsigned long long>(e.parsed + pos));
                faults.emplace_back(text);
                e.broken = true;
                break;
            }
            const uint32_t s = uint32_t{h[4]} | uint32_t{h[5]} << 8;
            // Fills the samples up to a multiple of 16: 100 samples get 12 more, making 64 + 112 *
            // 4 = 512 bytes, while 96 get none.
            const uint32_t pad = padded ? (16 - s % 16) % 16 : 0;
            const size_t need = 64 + size_t{s + pad} * 4;
            // An unfinished packet is left to the caller, before anything about it is recorded, so
            // parsing it again later does not log it twice.
            if (len - pos < need) break;
            e.packets.push_back(RxPacket{head, static_cast<uint16_t>(s), h[6], h[7], get64(h + 8), e.parsed + pos});
            // The packet is still listed and skipped by its length; only its samples are left out,
            // as there is no array for such a port.
            if (h[6] >= 16) faults.emplace_back("h2c: port above 15");
            if (keep_samples && h[6] < 16) {
                auto &out = e.samples[h[6]];
                const uint8_t *q = h + 64;
                // Each sample is two 16-bit values, stored one after the other, so 100 samples add
                // 200 entries.
                for (uint32_t j = 0; j < s * 2; ++j, q += 2)
                    out.push_back(static_cast<int16_t>(uint16_t{q[0]} | uint16_t{q[1]} << 8));
            }
            for (size_t j = 64 + size_t{s} * 4; j < need; ++j)
                if (h[j] != 0) {
                    faults.emplace_back("h2c: padding not zero");
                    break;
                }
            pos += need;
        }
        // Claiming all bytes as used keeps carry empty, so a broken stream does not pile up data.
        if (e.broken) return len;
        return pos;
    }

    ssize_t write(int engine, const uint8_t *buf, size_t count) {
        std::lock_guard<std::mutex> g(m);
        H2cEngine &e = h2c[static_cast<size_t>(engine)];
        if (e.short_next) {
            count /= 2;
            e.short_next = false;
        }
        // Recorded after the halving, so the log shows what the card accepted rather than what was
        // offered.
        e.write_sizes.push_back(count);
        e.total += count;
        if (keep_bytes) e.bytes.insert(e.bytes.end(), buf, buf + count);
        // With nothing carried over, the caller's buffer is parsed in place and only the tail is
        // copied. Otherwise the new bytes must first be joined to the tail. In both cases parsed
        // moves on only after the parse, which uses it as the base for stream offsets.
        if (e.carry.empty()) {
            const size_t used = parse(e, buf, count);
            e.parsed += used;
            e.carry.assign(buf + used, buf + count);
        } else {
            e.carry.insert(e.carry.end(), buf, buf + count);
            const size_t used = parse(e, e.carry.data(), e.carry.size());
            e.parsed += used;
            e.carry.erase(e.carry.begin(), e.carry.begin() + static_cast<std::ptrdiff_t>(used));
        }
        return static_cast<ssize_t>(count);
    }
};

namespace {

// The register window when no board bus is given. Once the state is gone, reads give 0 and writes
// do nothing.
class UserBlock final : public Block {
public:
    explicit UserBlock(std::weak_ptr<XdmaCard::State> state) : state_(std::move(state)) {}
    uint64_t size() const override { return kWindowBytes; }
    uint32_t read32(uint64_t offset) override {
        auto s = state_.lock();
        if (!s) return 0;
        std::lock_guard<std::mutex> g(s->m);
        return s->words[offset / 4];
    }
    void write32(uint64_t offset, uint32_t value) override {
        auto s = state_.lock();
        if (!s) return;
        std::unique_lock<std::mutex> g(s->m);
        // The store is refused and logged as a fault, so offset 0 keeps its value and no doorbell
        // rings.
        if (offset == 0 && s->firmware_driven) {
            char text[96];
            std::snprintf(text, sizeof text, "write of 0x%x to the live FPGA register at offset 0", value);
            s->faults.emplace_back(text);
            return;
        }
        s->words[offset / 4] = value;
        if (offset == 0) {
            // Logged even when the slot is silent. Silence only suppresses the answer, so offset 0
            // then keeps the doorbell value.
            s->doorbells.push_back(value);
            const auto key = std::make_pair(value / kChipPage, static_cast<uint8_t>((value % kChipPage) / 8));
            if (!s->silent && s->silent_slots.count(key) == 0) {
                // The pending event holds only a weak pointer, so it neither keeps the state alive
                // nor touches it after its end.
                std::weak_ptr<XdmaCard::State> weak = s;
                const uint64_t delay = s->cfg.reply_delay_ns;
                VirtualClock *clock = s->clock;
                // answer locks the same mutex, so it is released before control passes to the
                // clock. Delay and clock are copied while it is still held.
                g.unlock();
                clock->schedule_in(delay, [weak, value] {
                    if (auto live = weak.lock()) live->answer(value);
                });
            }
            return;
        }
        const uint32_t chip = static_cast<uint32_t>(offset / kChipPage);
        const uint32_t in_page = static_cast<uint32_t>(offset % kChipPage);
        // Either half of a mask or frame slot counts, and so does storing an unchanged value:
        // bytes 344 to 351 of a page are command 43, bytes 352 to 359 are command 44.
        if ((chip == 0 || chip == 2 || chip == s->subdev2_chip) &&
            (in_page / 8 == kCmdMask || in_page / 8 == kCmdFrame))
            s->restart_streams();
    }

private:
    std::weak_ptr<XdmaCard::State> state_;
};

// One mapping of the registers. It passes accesses to the bus, counts itself in live_maps for its
// lifetime, and holds the state strongly so that the destructor can still lower the count after
// the card is gone.
class CountingView final : public tamlo::platform::RegisterSpace {
public:
    CountingView(std::shared_ptr<Bus> bus, std::shared_ptr<XdmaCard::State> state)
        : bus_(std::move(bus)), state_(std::move(state)) {
        std::lock_guard<std::mutex> g(state_->m);
        ++state_->live_maps;
    }
    ~CountingView() override {
        std::lock_guard<std::mutex> g(state_->m);
        --state_->live_maps;
    }
    uint32_t read32(uint64_t offset) override { return bus_->read32(offset); }
    void write32(uint64_t offset, uint32_t value) override { bus_->write32(offset, value); }
    uint64_t size() const override { return bus_->size(); }

private:
    std::shared_ptr<Bus> bus_;
    std::shared_ptr<XdmaCard::State> state_;
};

class UserNode final : public SimNode {
public:
    UserNode(std::shared_ptr<Bus> bus, std::weak_ptr<XdmaCard::State> state)
        : bus_(std::move(bus)), state_(std::move(state)) {}
    std::unique_ptr<tamlo::platform::RegisterSpace> map_registers(size_t length, int *error) override {
        auto s = state_.lock();
        // A mapping longer than the window is refused with -EINVAL. A shorter one is accepted, and
        // the view still reports the size of the bus.
        if (!s || length > kWindowBytes) {
            if (error) *error = -EINVAL;
            return nullptr;
        }
        if (error) *error = 0;
        return std::make_unique<CountingView>(bus_, s);
    }

private:
    std::shared_ptr<Bus> bus_;
    std::weak_ptr<XdmaCard::State> state_;
};

// Serves one direction of one engine; the other direction gives -EINVAL, as does a node whose
// state is gone. The file offset is ignored, since the data is a stream.
class DmaNode final : public SimNode {
public:
    DmaNode(std::weak_ptr<XdmaCard::State> state, int engine, bool to_card)
        : state_(std::move(state)), engine_(engine), to_card_(to_card) {}
    ssize_t read(void *buf, size_t count, off_t) override {
        auto s = state_.lock();
        if (!s || to_card_) return -EINVAL;
        return s->read(engine_, static_cast<uint8_t *>(buf), count);
    }
    ssize_t write(const void *buf, size_t count, off_t) override {
        auto s = state_.lock();
        if (!s || !to_card_) return -EINVAL;
        return s->write(engine_, static_cast<const uint8_t *>(buf), count);
    }

private:
    std::weak_ptr<XdmaCard::State> state_;
    int engine_;
    bool to_card_;
};

// A pattern with a single %d uses only id; the extra argument is then ignored, as printf allows.
std::string path_of(const char *pattern, int id, int engine = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, id, engine);
    return text;
}

}  // namespace

// Fills the state before any node is added, so a node is never reachable with half-set registers
// or engines.
XdmaCard::XdmaCard(SimPlatform &platform, CardConfig config) : platform_(platform), state_(std::make_shared<State>()) {
    State &s = *state_;
    s.cfg = std::move(config);
    s.clock = &platform.clock();
    s.firmware_driven = s.cfg.subsystem_id == 6 && (s.cfg.model_code == 730 || s.cfg.model_code == 3900);
    const uint32_t c1 = s.cfg.channels.empty() ? 0 : s.cfg.channels[0];
    // The chip that holds the second sub-device follows from the first one's channel count: 8
    // channels give chip 4, 16 give chip 8, and any other count gives chip 2.
    s.subdev2_chip = c1 == 8 ? 4 : (c1 == 16 ? 8 : 2);
    // Offset 0 reads as the model code until a doorbell is stored there.
    s.words[0] = s.cfg.model_code;
    s.replies[{8, 128}] = s.cfg.model;
    s.replies[{8, 129}] = s.cfg.subdev_mask;
    s.replies[{8, 130}] = s.cfg.link_state;
    s.replies[{8, 131}] = s.cfg.version;
    if (!s.cfg.channels.empty()) s.replies[{0, 103}] = s.cfg.channels[0];
    if (s.cfg.channels.size() > 1) s.replies[{s.subdev2_chip, 103}] = s.cfg.channels[1];
    // Sets the range for the engine arguments of the methods below, which index these vectors
    // unchecked: 0 to engines - 1.
    s.c2h.resize(static_cast<size_t>(s.cfg.engines));
    s.h2c.resize(static_cast<size_t>(s.cfg.engines));

    std::shared_ptr<Bus> bus = s.cfg.board_bus;
    // With a board bus, register accesses go to the board, so this card's own words, doorbells and
    // replies are not used by them.
    if (bus == nullptr) {
        bus = std::make_shared<Bus>(kWindowBytes);
        bus->map(0, std::make_shared<UserBlock>(state_));
        bus->set_recording(false);
    }
    bus_ = bus;
    const int id = s.cfg.id;
    paths_.push_back(path_of("/dev/xdma%d_user", id));
    platform.add_node(paths_.back(), std::make_shared<UserNode>(bus, state_));
    for (int e = 0; e < s.cfg.engines; ++e) {
        paths_.push_back(path_of("/dev/xdma%d_h2c_%d", id, e));
        platform.add_node(paths_.back(), std::make_shared<DmaNode>(state_, e, true));
        paths_.push_back(path_of("/dev/xdma%d_c2h_%d", id, e));
        platform.add_node(paths_.back(), std::make_shared<DmaNode>(state_, e, false));
    }
    if (s.cfg.subsystem_file) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04x\n", s.cfg.subsystem_id);
        // Without a text of its own the file holds the number in four hex digits: an ID of 6 reads
        // as "0x0006" and a newline.
        platform.set_text(path_of("/sys/class/xdma/xdma%d_user/device/subsystem_device", id),
                          s.cfg.subsystem_text.empty() ? std::string(text) : s.cfg.subsystem_text);
    }
}

XdmaCard::~XdmaCard() {
    for (const auto &p : paths_) platform_.remove_node(p);
}

// Needs no lock because the configuration is not changed after construction. The reference is good
// only as long as the state lives.
const CardConfig &XdmaCard::config() const { return state_->cfg; }
std::shared_ptr<Bus> XdmaCard::bus() { return bus_; }

void XdmaCard::set_reply(uint32_t chip, uint8_t cmd, uint64_t value) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->replies[{chip, cmd}] = value;
}
void XdmaCard::remove_reply(uint32_t chip, uint8_t cmd) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->replies.erase({chip, cmd});
}
// Tested when a doorbell is stored, so an answer already scheduled still arrives.
void XdmaCard::set_silent(bool silent) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->silent = silent;
}
void XdmaCard::set_silent_for(uint32_t chip, uint8_t cmd) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->silent_slots.insert({chip, cmd});
}
uint64_t XdmaCard::slot(uint32_t chip, uint8_t cmd) const {
    std::lock_guard<std::mutex> g(state_->m);
    const uint32_t o = slot_of(chip, cmd) / 4;
    return uint64_t{state_->words[o]} | uint64_t{state_->words[o + 1]} << 32;
}
uint32_t XdmaCard::word(uint32_t offset) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->words[offset / 4];
}
std::vector<uint32_t> XdmaCard::doorbells() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->doorbells;
}
std::vector<std::string> XdmaCard::faults() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->faults;
}

void XdmaCard::queue_rx_bytes(std::vector<uint8_t> bytes, int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    auto &e = state_->c2h[static_cast<size_t>(engine)];
    // Drops the part already read before appending, so the buffer does not grow with the whole
    // history.
    e.queued.erase(e.queued.begin(), e.queued.begin() + static_cast<std::ptrdiff_t>(e.queued_pos));
    e.queued_pos = 0;
    e.queued.insert(e.queued.end(), bytes.begin(), bytes.end());
}
void XdmaCard::fail_head_in(uint64_t packets, int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    auto &e = state_->c2h[static_cast<size_t>(engine)];
    // Counts from the packets generated so far: 0 hits the next one, and with 5 produced a value
    // of 2 hits index 7, the third from now. A new call replaces the earlier setting.
    e.bad_head_at = e.produced + packets;
}
void XdmaCard::foreign_port_in(uint64_t packets, int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    auto &e = state_->c2h[static_cast<size_t>(engine)];
    e.foreign_at = e.produced + packets;
}
// Uses the mask and frame length in force now, so those must be set first; storing either one
// later drops the stream. Passing 0 bytes switches back to generated packets.
void XdmaCard::prebuild_rx(uint64_t bytes, int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    State &s = *state_;
    auto &e = s.c2h[static_cast<size_t>(engine)];
    e.prebuilt.clear();
    e.prebuilt_pos = 0;
    e.last_whole = nullptr;
    const uint32_t mask = s.engine_mask(engine), frame = std::min<uint32_t>(s.engine_frame(engine), 0xFFFF);
    if (mask == 0 || frame == 0 || bytes == 0) return;
    C2hEngine gen;  // a fresh generator: lowest port first, no faults
    const size_t packet = 64 + size_t{frame} * 4;
    std::vector<uint8_t> one(packet);
    e.prebuilt.reserve(static_cast<size_t>(bytes));
    while (e.prebuilt.size() < bytes) {
        s.make_packet(gen, mask, frame, one.data());
        // The last packet is cut to fit: with packets of 1088 bytes, 3000 bytes hold two whole
        // ones and 824 bytes. For whole packets in every lap, bytes must be a multiple of the
        // packet size.
        const size_t n = std::min<size_t>(packet, static_cast<size_t>(bytes) - e.prebuilt.size());
        e.prebuilt.insert(e.prebuilt.end(), one.begin(), one.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

void XdmaCard::short_read_next(int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->c2h[static_cast<size_t>(engine)].short_next = true;
}
uint64_t XdmaCard::rx_bytes_read(int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->c2h[static_cast<size_t>(engine)].bytes_read;
}

// Affects packets parsed from now on. A wrong setting makes the parser look for the next head in
// the wrong place whenever the sample count is not a multiple of 16.
void XdmaCard::set_padded(bool padded) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->padded = padded;
}
void XdmaCard::set_keep_samples(bool keep) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->keep_samples = keep;
}
void XdmaCard::set_keep_bytes(bool keep) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->keep_bytes = keep;
}
void XdmaCard::short_write_next(int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->h2c[static_cast<size_t>(engine)].short_next = true;
}
std::vector<RxPacket> XdmaCard::tx_packets(int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->h2c[static_cast<size_t>(engine)].packets;
}
std::vector<int16_t> XdmaCard::tx_samples(unsigned port, int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    // A port above 15 gives an empty list instead of reaching past the array.
    return port < 16 ? state_->h2c[static_cast<size_t>(engine)].samples[port] : std::vector<int16_t>{};
}
std::vector<uint8_t> XdmaCard::tx_bytes(int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->h2c[static_cast<size_t>(engine)].bytes;
}
std::vector<size_t> XdmaCard::tx_write_sizes(int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->h2c[static_cast<size_t>(engine)].write_sizes;
}
uint64_t XdmaCard::tx_bytes_total(int engine) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->h2c[static_cast<size_t>(engine)].total;
}
void XdmaCard::clear_tx(int engine) {
    std::lock_guard<std::mutex> g(state_->m);
    // Resets the whole engine, including the broken mark, the carried tail and a pending short
    // write. The next write must therefore begin with a packet head, and stream offsets count from
    // 0 again. The fault list stays.
    state_->h2c[static_cast<size_t>(engine)] = H2cEngine{};
}
int XdmaCard::live_mappings() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->live_maps;
}

}  // namespace sim::xdma
