// The hugepage link's receive slots: a card that fills each receive slot with the next piece of
// the input before it reports the slot as filled. Both receives run: the sorted one (headers
// checked by the packet walker, one slot per frame) and the raw one (packets copied as they stand,
// headers checked by the link). The ring has one slot of exactly 1 MiB, so a read past a slot is
// caught; the card never keeps the host waiting.
//
// Input: flags u8, mask u16, n u32, frame u16, then pieces: length u16 and that many bytes each.
//   flags bit 0: the raw receive; bit 1: the mask is already in force; bit 2: commands fail;
//   bit 3: float samples; bit 4: split mode.
#include <cstring>
#include <memory>
#include <vector>

#include "firmware/window.h"
#include "fuzz_input.h"
#include "links/packet.h"
#include "links/pcies/pcies_handle.h"

namespace pk = tamlo::packet;
namespace hp = tamlo::pcies;

namespace {

tamlo::fuzz::NullPlatform null_platform;

struct Card {
    tamlo::fuzz::Input *in = nullptr;
    uint8_t *slot = nullptr;
    size_t dirty = 0;  // bytes of the slot the last piece wrote

    uint32_t position_read(uint32_t host_slot) {
        std::memset(slot, 0, dirty);
        const auto piece = in->bytes(in->take<uint16_t>());
        if (!piece.empty()) std::memcpy(slot, piece.data(), piece.size());
        dirty = piece.size();
        return host_slot + 1;  // the card is past the host's slot: filled
    }
};
Card card;

class CardRegisters final : public tamlo::platform::RegisterSpace {
public:
    uint32_t read32(uint64_t offset) override {
        if (offset == hp::kRingBase + hp::kRingRx) return card.position_read(last_rx_);
        return 0;
    }
    void write32(uint64_t offset, uint32_t value) override {
        if (offset == hp::kRingBase + hp::kRingRx) last_rx_ = value == 255 ? 0 : value;
    }
    uint64_t size() const override { return hp::kUserWindowBytes; }

private:
    uint32_t last_rx_ = 0;
};

bool commands_fail = false;
int fake_cmd_send(transport_handle *, uint8_t, uint8_t, void *, uint32_t) { return commands_fail ? -1 : 0; }
int fake_cmd_recv(transport_handle *, uint8_t, uint8_t, void *value, uint32_t width, uint8_t) {
    if (commands_fail) return -1;
    std::memset(value, 0, width);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    tamlo::platform::install(&null_platform);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tamlo::fuzz::Input in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    const uint32_t mask = in.take<uint16_t>();
    const uint32_t n = in.take<uint32_t>() % (1u << 20);
    const uint32_t frame = hp::kMinRecvFrame + in.take<uint16_t>() % (kDefaultRecvFrame - hp::kMinRecvFrame + 1);
    commands_fail = (flags & 0x04) != 0;
    const bool raw = (flags & 0x01) != 0;
    // The raw receive's count is in words (headers included), the sorted one's in samples.
    const uint32_t count = raw ? n % (1u << 18) : n % (1u << 16);

    // One slot for every run, allocated once: each run starts from a zeroed slot.
    static const auto slot = std::make_unique<uint8_t[]>(hp::kSlotBytes);
    std::memset(slot.get(), 0, card.dirty);
    card = Card{&in, slot.get(), 0};

    auto h = std::make_unique<pcies_handle>();
    h->map_base = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<CardRegisters>());
    h->nchips = 4;
    h->nsubdev = 1;
    h->split_mode = (flags & 0x10) ? 1 : 0;
    h->format = (flags & 0x08) ? FORMAT_F32 : FORMAT_S16;
    h->ring_size = 1;
    h->rx_area = slot.get();
    h->rx.nsamples_recv_frame = frame;
    h->max_rx_nsamples = 0xFFFFF0u - (0x1000000u / frame) * 16u;
    if (flags & 0x02) {
        h->rx.mask = mask;
        h->rx.num_of_port = pk::mask_channels(mask);
        h->rx.frame_in_force = std::min(count, frame);
    }
    transport_handle th{};
    th.priv = h.get();
    th.interface = INTERFACE_PCIES;
    th.ops = unsupported_ops();
    th.ops.cmd_send = fake_cmd_send;
    th.ops.cmd_send_then_recv = fake_cmd_recv;
    h->th = &th;

    uint64_t timestamp = 0;
    if (raw) {
        // The raw receive writes whole packets, headers included, into one buffer of count words.
        auto out = std::make_unique_for_overwrite<uint8_t[]>(size_t{count} * 4);
        (void)hp::pcies_stream_recv2(&th, out.get(), count, mask, &timestamp);
    } else {
        const uint32_t out_bytes = pk::caller_sample_bytes(h->format);
        std::vector<std::unique_ptr<uint8_t[]>> owned;
        void *buffers[pk::kChannels] = {};
        for (unsigned ch = 0; ch < pk::kChannels; ++ch) {
            if (!(mask >> ch & 1u)) continue;
            owned.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t{count} * out_bytes));
            buffers[ch] = owned.back().get();
        }
        (void)hp::pcies_stream_recv3(&th, buffers, count, mask, &timestamp);
    }
    return 0;
}
