// The receive walker of the sample packets, fed arbitrary bytes as a received block, under the
// packet rules of every link: plain int16 packets (SFP, PCIe XDMA, hugepage slots), groups padded
// to 1024 bytes with int16 or 8-bit wire samples (USB 3), float or int16 caller buffers, and a block
// walked in one piece or in two (hugepage slots).
//
// Input: mask u16, n u16, frame u16, flags u8, first_sample u8, split u16, then the block.
//   flags bit 0-1: caller format (F32, S16, S8); bit 2: USB 3 groups; bit 3: 8-bit wire samples;
//   bit 4: packet count taken from the next byte instead of the link's count; bit 5: the block is
//   walked in two pieces, cut at `split`, half the packets each.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "links/packet.h"
#include "links/transport.h"

namespace pk = tamlo::packet;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tamlo::fuzz::Input in(data, size);
    const uint32_t mask = in.take<uint16_t>();
    const uint32_t n = in.take<uint16_t>() % 8193;
    const uint32_t frame = in.take<uint16_t>() % 8193;
    const uint8_t flags = in.take<uint8_t>();
    const uint32_t first = in.take<uint8_t>();
    const uint16_t split = in.take<uint16_t>();
    const uint8_t count_byte = (flags & 0x10) ? in.take<uint8_t>() : 0;

    static constexpr uint32_t kFormats[] = {FORMAT_F32, FORMAT_S16, FORMAT_S8, 0};
    const uint32_t format = kFormats[flags & 3];
    pk::rx_layout layout;
    layout.wire_format = (flags & 0x08) ? FORMAT_S8 : FORMAT_S16;
    const unsigned ports = pk::mask_channels(mask);
    if (flags & 0x04) {
        layout.group_packets = ports;
        layout.group_align = 1024;
    }
    const uint64_t packets = (flags & 0x10) ? count_byte : ports * pk::frames_per_channel(n, frame);

    // Each channel's buffer holds exactly what the request may write, so a write past it is caught.
    const uint32_t out_bytes = layout.wire_format == FORMAT_S8 ? 4 : pk::caller_sample_bytes(format);
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    void *buffers[pk::kChannels] = {};
    for (unsigned ch = 0; ch < pk::kChannels; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        owned.push_back(std::make_unique_for_overwrite<uint8_t[]>((size_t{first} + n) * out_bytes));
        buffers[ch] = owned.back().get();
    }
    const auto block = in.rest();
    auto copy = std::make_unique<uint8_t[]>(block.size());
    if (!block.empty()) std::memcpy(copy.get(), block.data(), block.size());

    uint64_t timestamps[pk::kChannels] = {};
    pk::rx_request req;
    req.buffers = buffers;
    req.mask = mask;
    req.first_sample = first;
    req.n = n;
    req.format = format;
    req.timestamps = timestamps;
    pk::rx_walker walker(req, layout);
    const size_t cut = (flags & 0x20) ? std::min<size_t>(split, block.size()) : 0;
    const uint64_t first_packets = (flags & 0x20) ? packets / 2 : 0;
    int64_t used = walker.walk(std::span<const uint8_t>(copy.get(), cut), first_packets);
    if (used > static_cast<int64_t>(cut)) __builtin_trap();
    if (used >= 0) {
        used = walker.walk(std::span<const uint8_t>(copy.get() + cut, block.size() - cut), packets - first_packets);
        if (used > static_cast<int64_t>(block.size() - cut)) __builtin_trap();
    }
    for (unsigned ch = 0; ch < pk::kChannels; ++ch)
        if (walker.received(ch) > n) __builtin_trap();
    (void)walker.finish();
    return 0;
}
