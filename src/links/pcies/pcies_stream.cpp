// The sample operations of the hugepage link: transmit and receive through the two rings of 256
// slots of 1 MiB, coordinated with the card only through the ring registers. The host reads the
// card's position before it touches a slot, waits while the slot is still the card's, and writes
// its own position back after it has filled or emptied the slot. No lock is taken here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/delay.h"
#include "common/log.h"
#include "links/link_commands.h"
#include "links/packet.h"
#include "links/pcies/pcies_handle.h"
#include "links/rx_mask.h"
#include "platform/platform.h"

namespace tamlo::pcies {
namespace {

namespace pk = tamlo::packet;

constexpr uint64_t kStepsPerSlot = 1'000'000;     // wait budget of the sample calls, in steps
constexpr uint64_t kRawStepNs = 521;              // the raw receive polls this often
constexpr uint64_t kRawSteps = 10'000'000;        // ... for at most 5.21 s
constexpr uint32_t kRaisedFrame = 32768;          // frame length of power-of-two receives of 32768 or more
constexpr uint32_t kSamplesPerSlotBase = 0x40000; // a quarter million samples per slot over all channels
constexpr uint32_t kRecoveryPauseMs = 3000;

// Gives null both for a null transport handle and for one whose priv was never set, so each entry
// point below needs one test and answers -19 (ENODEV on Linux) for either.
pcies_handle *handle_of(transport_handle *th) {
    return th != nullptr ? static_cast<pcies_handle *>(th->priv) : nullptr;
}

// Zero needs its own test: 0 & (0 - 1) is 0, so the bit trick alone would accept it.
bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Waits while the ring register reads `busy`, sleeping `step_ns` between reads, for at most
// `budget_ns` on the monotonic clock. 0 when the slot is free, -110 when the budget ran out.
int wait_for_slot(pcies_handle *h, uint64_t reg, uint32_t busy, uint64_t step_ns, uint64_t budget_ns,
                  uint32_t *last) {
    // The register is read before the clock is checked, so there is at least one read, and a slot
    // that comes free during the last sleep still counts as free. *last keeps the final register
    // value on both outcomes.
    const uint64_t start = tamlo::now_ns();
    for (;;) {
        *last = h->map_base->read32(static_cast<uint32_t>(reg));
        if (*last != busy) return 0;
        if (tamlo::now_ns() - start >= budget_ns) return -110;
        platform::get().sleep_ns(step_ns);
    }
}

// The slot number is not checked here; callers reduce it modulo ring_size first. Slot 3 starts 3
// MiB into the area.
std::span<uint8_t> slot_of(uint8_t *area, uint32_t slot) {
    return {area + uint64_t{slot} * kSlotBytes, kSlotBytes};
}

// Two doorbell words per slot: the slot just filled, then the next slot this link will fill.
void ring_tx_doorbell(pcies_handle *h, uint32_t slot, uint64_t bytes, uint32_t mask) {
    // Bits 0-7 carry the slot, bits 8-27 the byte count and bits 28-31 the low four mask bits.
    // Slot 5 with 0x1000 bytes and mask 0x3 gives 0x30100005. A count of 1 MiB or more would spill
    // into the mask bits, so callers must stay below it.
    const uint32_t rest = static_cast<uint32_t>(bytes) << 8 | (mask & 0xF) << 28;
    h->tx_doorbell = slot | rest;
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingTx)), h->tx_doorbell);
    // This second word stays in h->tx_doorbell, and the next send reads its slot from the low
    // byte. It repeats the byte count and mask of the slot just filled; in a ring of 256, slot 255
    // is followed by slot 0.
    h->tx_doorbell = ((slot + 1) % h->ring_size) | rest;
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingTx)), h->tx_doorbell);
}

void log_tx_timeout(const pcies_handle *h, uint64_t budget_ns, uint64_t points) {
    TLOG(LOG_ERROR, "Fenrik%u.%u: Timeout(%lf) occurred while sending %d sampling points.\n", h->id, h->sub_id,
         static_cast<double>(budget_ns) / 1e9, static_cast<int>(points));
}

rxmask::rx_mask_config mask_config(const pcies_handle *h, const char *name) {
    rxmask::rx_mask_config cfg;
    cfg.name = name;
    cfg.nchips = h->nchips;
    cfg.nsubdev = h->nsubdev;
    cfg.subdev2_chip = static_cast<uint8_t>(h->subdev2_chip);
    cfg.split_mode = h->split_mode != 0;
    cfg.settle_ms = 2000;
    return cfg;
}

// In split mode this handle leaves the second sub-device alone, even when the card reports two.
bool second_subdev(const pcies_handle *h) { return h->split_mode == 0 && h->nsubdev >= 2; }

// One slot carries num_of_port packets of the frame value; the doorbell and the slot hold less than 1 MiB.
bool fits_slot(const char *name, unsigned ports, uint32_t frame_value) {
    // The product is taken in 64 bits so that a large frame value cannot wrap and pass. Eight
    // channels of 32768 samples need 8 * 131072 = 1048576 bytes for samples alone, so with headers
    // they are refused; four channels take half of that and fit.
    const uint64_t bytes = uint64_t{ports} * (pk::kHeaderBytes + uint64_t{frame_value} * 4);
    if (bytes <= kSlotBytes) return true;
    TLOG(LOG_ERROR, "%s: %u channels of %u samples (%llu bytes) do not fit a slot of 1 MiB\n", name, ports,
         frame_value, static_cast<unsigned long long>(bytes));
    return false;
}

int refuse_no_subdevice(const char *name) {
    TLOG(LOG_ERROR, "%s: the card has no sub-device to receive from\n", name);
    return -19;
}

// PCIES_RX_STOP: channels and timestamps off, the receive ring re-armed, the mask stored.
int rx_stop(transport_handle *th, pcies_handle *h, uint32_t mask, const char *name, const char *off_failed) {
    // Stops at the first command that fails, leaving the chip with whatever was already switched
    // off. off_failed is a format string that must hold exactly one %s, for the name; the two
    // callers pass different wordings.
    auto off = [&](uint8_t chip) {
        if (rxmask::send_value(th, chip, link_cmd::kRxChannelMask, 0, 4) != 0) {
            TLOG(LOG_ERROR, off_failed, name);
            return -5;
        }
        if (rxmask::send_value(th, chip, link_cmd::kRxStartStop, 0, 4) != 0) {
            TLOG(LOG_ERROR, "%s Reset timestamp failed\n", name);
            return -5;
        }
        return 0;
    };
    if (int r = off(0); r != 0) return r;
    if (second_subdev(h)) {
        if (int r = off(static_cast<uint8_t>(h->subdev2_chip)); r != 0) return r;
    }
    // Reached only when every chip obeyed, so a failed stop leaves the ring state and stored mask
    // as they were. With 255 as the last slot taken, the next receive computes (255 + 1) % 256 and
    // begins at slot 0, and the register write below tells the card the same position.
    h->rx_ring_pos = 0;
    h->rx_slot = 255;
    h->rx.mask = mask;
    h->rx.num_of_port = pk::mask_channels(mask);
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingRx)), 255);
    return 0;
}

// The frame value a start or a mask change sends for n samples (0 for n 0), raising the frame
// for large powers of two; -22 (logged) for an n the frame cannot deliver exactly.
int frame_value_for(const char *name, uint32_t n, uint32_t *frame, uint32_t *value) {
    if (n == 0) {
        *value = 0;
        return 0;
    }
    // Tested before the multiple check, because these lengths replace the frame length instead of
    // having to match it. n = 65536 gives a frame of 32768, so two frames per channel.
    if (power_of_two(n) && n >= kRaisedFrame) {
        *frame = kRaisedFrame;
        *value = kRaisedFrame;
        return 0;
    }
    // *frame is left alone on this path. An n below the frame that passes the check becomes the
    // value sent, so the card delivers one short frame instead of making the host wait for samples
    // nobody asked for.
    if (rxmask::check_frame_multiple(name, n, *frame) != 0) return -22;
    *value = std::min(*frame, n);
    return 0;
}

// PCIES_RX_START: frame length, channels on, timestamps on, on each sub-device.
int rx_start(transport_handle *th, pcies_handle *h, uint32_t n, uint32_t mask, const char *name) {
    // Every refusal comes before the first command to the card, and the handle's frame length
    // changes only after the slot check has passed. A refused start therefore leaves both the card
    // and the handle as they were.
    if (h->nsubdev == 0) return refuse_no_subdevice(name);
    uint32_t frame = h->rx.nsamples_recv_frame, value = 0;
    if (frame_value_for(name, n, &frame, &value) != 0) return -22;
    const unsigned ports = pk::mask_channels(mask);
    if (!fits_slot(name, ports, value)) return -22;
    h->rx.nsamples_recv_frame = frame;
    // The frame length goes first so that it is in force when the channels begin to deliver. A
    // failure returns at once without undoing the earlier commands; a refused frame length gives
    // -22, the other two give -5.
    auto on = [&](uint8_t chip) {
        if (rxmask::send_value(th, chip, link_cmd::kRxFrameLength, value, 4) != 0) {
            TLOG(LOG_ERROR, "%s Set rx frame length failed\n", name);
            return -22;
        }
        if (rxmask::send_value(th, chip, link_cmd::kRxChannelMask, mask, 4) != 0) {
            TLOG(LOG_ERROR, "%s Enable rx channel failed\n", name);
            return -5;
        }
        if (rxmask::send_value(th, chip, link_cmd::kRxStartStop, 1, 4) != 0) {
            TLOG(LOG_ERROR, "%s Enable timestamp failed\n", name);
            return -5;
        }
        return 0;
    };
    if (int r = on(0); r != 0) return r;
    if (second_subdev(h)) {
        if (int r = on(static_cast<uint8_t>(h->subdev2_chip)); r != 0) return r;
    }
    // Recorded only after all chips accepted the settings. Receives compare their mask with
    // rx.mask to decide whether the card must be set up again, so storing it earlier would make a
    // half-finished start look complete.
    h->rx.mask = mask;
    h->rx.num_of_port = ports;
    h->rx.frame_in_force = value;
    return 0;
}

// After a bad packet: channels off (chip 0 and, unless split, chip 2), optionally the PCI
// function reset followed by the ring arming the start made, then a pause. -1, or -5 when
// switching the channels off failed.
int recover(transport_handle *th, pcies_handle *h, const char *name, bool reset) {
    const int off = rxmask::channels_off(th, h->rx, name, h->split_mode == 0, 2);
    if (reset) {
        reset_pcie(h);
        // The reset forgets the ring addresses and positions: tell the card again.
        arm_rings(h);
        // After a failed walk, rx_slot is the slot with the bad packet, which has not been
        // released. Writing it here hands it back, and the next receive goes on with the slot
        // after it. The transmit word restores the position of the next slot to fill.
        h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingRx)), h->rx_slot);
        h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingTx)), h->tx_doorbell);
    }
    tamlo::sleep_ms(kRecoveryPauseMs);
    // The result is negative even when the recovery itself went well, so callers return it
    // directly and the data of the failed receive is reported as lost.
    return off < 0 ? -5 : -1;
}

// Takes the next receive slot once the card has filled it. The slot is stored before the wait,
// so after a time-out the next receive goes on with the slot after it.
int take_rx_slot(pcies_handle *h, uint64_t step_ns, uint64_t budget_ns, uint32_t *slot) {
    *slot = (h->rx_slot + 1) % h->ring_size;
    h->rx_slot = *slot;
    return wait_for_slot(h, h->ring_reg(kRingRx), *slot, step_ns, budget_ns, &h->rx_ring_pos);
}

// Call this only after the slot's contents have been copied out: the write moves the host's
// position forward, and the card may then fill the slot again.
void release_rx_slot(pcies_handle *h, uint32_t slot) {
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingRx)), slot);
}

}  // namespace

// Cuts n samples per channel into fragments, one slot each, and waits for every slot separately.
// The result is n or an error, never a partial count: after a time-out, fragments already
// announced have gone to the card although the caller sees only -110.
int pcies_stream_send3(transport_handle *th, void **bufs, uint32_t n, uint32_t mask, uint64_t timestamp, int flag) {
    pcies_handle *h = handle_of(th);
    if (h == nullptr) return -19;
    if (bufs == nullptr || (mask & 0xFFFF) == 0) return -22;
    const unsigned ports = pk::mask_channels(mask);
    if (uint64_t{n} * ports > h->max_tx_nsamples) return -22;
    // 0x40000 samples of 4 bytes are exactly 1 MiB, so the 32 taken off per channel leave 128
    // bytes each for the packet header and keep the slot below the doorbell's limit. Two channels
    // get 131072 - 32 = 131040 samples, unless kMaxFragment is lower. The mask test above keeps
    // the divisor from being 0.
    const uint32_t per_slot = std::min<uint32_t>(kSamplesPerSlotBase / ports - 32, pk::kMaxFragment);
    if (n == 0) return 0;
    // Both times grow with the whole request, but the budget applies afresh to each slot. For n =
    // 1000 on 2 channels the host polls every 4000 ns and gives up after 4 s.
    const uint64_t step_ns = 2ULL * n * ports;
    const uint64_t budget_ns = step_ns * kStepsPerSlot;

    uint64_t timestamps[pk::kChannels];
    pk::spread_timestamp(timestamps, mask, timestamp);
    pk::tx_layout layout;
    layout.max_packet_samples = per_slot;
    layout.order = pk::tx_order::fragment_major;
    layout.last = pk::last_rule::last_fragment;
    layout.rounding = pk::f32_rounding::truncate;
    layout.pad = true;

    for (uint32_t sent = 0; sent < n;) {
        const uint32_t slot = (h->tx_doorbell & 0xFF) % h->ring_size;
        // A time-out leaves tx_doorbell unchanged, so the next send tries this same slot again.
        // The receive side differs: there the slot number moves on before the wait.
        if (wait_for_slot(h, h->ring_reg(kRingTx), slot, step_ns, budget_ns, &h->tx_ring_pos) != 0) {
            log_tx_timeout(h, budget_ns, uint64_t{n} * ports);
            return -110;
        }
        const uint32_t s = std::min(per_slot, n - sent);
        pk::tx_request req;
        req.buffers = bufs;
        req.mask = mask;
        req.first_sample = sent;
        req.n = s;
        req.format = h->format;
        // The caller's flag travels only with the final fragment. If per_slot were 10000 and n
        // 25000, the fragments would be 10000, 10000 and 5000 samples, and only the last would
        // carry it.
        req.flag = sent + s == n ? flag : 0;
        req.timestamps = timestamps;
        const int64_t bytes = pk::build_tx(slot_of(h->tx_area, slot), req, layout);
        // Nothing has been announced yet at this point, so a failed build leaves the slot to be
        // filled anew by the next send.
        if (bytes < 0) return -22;
        ring_tx_doorbell(h, slot, static_cast<uint64_t>(bytes), mask);
        sent += s;
    }
    return static_cast<int>(n);
}

// Sends packets the caller has already built, headers included. count is in 4-byte words over the
// whole buffer, and success returns that same count.
int pcies_stream_send4(transport_handle *th, const void *packets, uint32_t count, uint32_t mask, uint64_t word) {
    static constexpr const char *kName = "pcies_stream_send4";
    pcies_handle *h = handle_of(th);
    if (h == nullptr) return -19;
    if (packets == nullptr || (mask & 0xFFFF) == 0) return -22;
    const unsigned ports = pk::mask_channels(mask);
    if (count == 0) return 0;
    const auto *src = static_cast<const uint8_t *>(packets);
    const uint64_t total = uint64_t{count} * 4;
    // The upper half of word selects how packet sizes are found. With the tag there, the lower
    // half is the sample count of every packet; without it, each packet's own header gives its
    // size and the lower half is ignored.
    const bool fixed = static_cast<uint32_t>(word >> 32) == PCIES_PKT_SIZE_TAG;
    uint32_t v = static_cast<uint32_t>(word);
    if (fixed && v == 0) {
        TLOG(LOG_ERROR, "%s: a packet size of 0 samples is not supported\n", kName);
        return -22;
    }
    // A whole header must be present before it can be decoded. The v read from the first packet
    // serves only the wait times below; the copy loop takes each size from that packet's header.
    if (!fixed) {
        if (total < pk::kHeaderBytes) {
            TLOG(LOG_ERROR, "%s: %u words hold no whole packet\n", kName, count);
            return -22;
        }
        v = pk::decode_meta(src).nsamples;
    }
    // With 2 channels and 1000 samples per packet the step is 2 * 1016 = 2032 ns and the budget
    // about 2.03 s for each slot.
    const uint64_t step_ns = uint64_t{ports} * (uint64_t{v} + 16);
    const uint64_t budget_ns = step_ns * kStepsPerSlot;

    uint64_t at = 0;  // bytes of the caller's buffer taken so far
    for (;;) {
        const uint32_t slot = (h->tx_doorbell & 0xFF) % h->ring_size;
        if (wait_for_slot(h, h->ring_reg(kRingTx), slot, step_ns, budget_ns, &h->tx_ring_pos) != 0) {
            log_tx_timeout(h, budget_ns, uint64_t{count} * ports);
            return -110;
        }
        const std::span<uint8_t> out = slot_of(h->tx_area, slot);
        uint64_t filled = 0;
        // Each slot takes one packet per selected channel, and the packets must lie in the buffer
        // in ascending channel order. An error here leaves the current slot unannounced, but slots
        // from earlier rounds have already been sent.
        for (unsigned channel = 0; channel < pk::kChannels; ++channel) {
            if ((mask & (1u << channel)) == 0) continue;
            if (at + pk::kHeaderBytes > total) {
                TLOG(LOG_ERROR, "%s: the packet of channel %u runs past the %u words given\n", kName, channel, count);
                return -22;
            }
            const pk::TAMLO_META_V2 meta = pk::decode_meta(src + at);
            if (meta.head != pk::kMagic) {
                TLOG(LOG_ERROR, "%s: Wrong meta data.\n", kName);
                return -1;
            }
            if (meta.port != channel) {
                TLOG(LOG_ERROR, "%s: channel_mask:%x, Wrong port index[%d != %d].\n", kName, mask,
                     static_cast<int>(channel), static_cast<int>(meta.port));
                return -1;
            }
            const uint64_t size = pk::kHeaderBytes + uint64_t{fixed ? v : meta.nsamples} * 4;
            // The doorbell carries the slot's bytes in 20 bits: a slot holds less than 1 MiB.
            if (uint64_t{ports} * size >= kSlotBytes) {
                TLOG(LOG_ERROR, "%s: DMA buffer overflow[(mtu+head)*nof_ports > 1MBytes]\n", kName);
                return -1;
            }
            if (at + size > total) {
                TLOG(LOG_ERROR, "%s: the packet of channel %u runs past the %u words given\n", kName, channel, count);
                return -22;
            }
            // The two size checks above guard this copy. Every packet is smaller than a slot
            // divided by the number of ports, so their sum cannot pass the end of the slot, and
            // the source range ends within the caller's words.
            std::memcpy(out.data() + filled, src + at, size);
            filled += size;
            at += size;
        }
        ring_tx_doorbell(h, slot, filled, mask);
        // at never exceeds total, so this ends the loop exactly when the buffer is used up. Words
        // left over that form no full set of packets start another round, which fails with -22
        // after the earlier slots have gone out.
        if (at >= total) return static_cast<int>(count);
    }
}

int pcies_stream_recv3(transport_handle *th, void **bufs, uint32_t n, uint32_t mask, uint64_t *timestamp) {
    static constexpr const char *kName = "pcies_stream_recv3";
    pcies_handle *h = handle_of(th);
    if (h == nullptr) return -19;
    if (timestamp == nullptr) return -22;
    // *timestamp is an input as well as an output: on entry it may hold a start or stop code, so
    // the caller must initialise it. On the data path it is then cleared and stays 0 unless the
    // receive succeeds.
    const uint64_t control = *timestamp;
    if (control == PCIES_RX_STOP) return rx_stop(th, h, mask, kName, "%s Enable rx channel failed\n");
    if (control == PCIES_RX_START) return rx_start(th, h, n, mask, kName);

    *timestamp = 0;
    if (bufs == nullptr) return -22;
    const unsigned ports = pk::mask_channels(mask);
    if (ports == 0) {
        TLOG(LOG_ERROR, "%s: the mask 0x%x selects no channel\n", kName, mask);
        return -22;
    }
    if (n == 0) return 0;
    if (h->nsubdev == 0) return refuse_no_subdevice(kName);

    uint32_t frame = h->rx.nsamples_recv_frame;
    // The frame is raised only along with a new mask. While the mask stays the same, the frame
    // length stored in the handle remains the basis for counting slots.
    if (mask != h->rx.mask && power_of_two(n) && n >= kRaisedFrame) frame = kRaisedFrame;
    const uint32_t value = std::min(frame, n);
    if (!fits_slot(kName, ports, value)) return -22;
    h->rx.nsamples_recv_frame = frame;
    const rxmask::rx_mask_config cfg = mask_config(h, kName);
    const int prepared = rxmask::rx_prepare(th, h->rx, cfg, n, mask, frame, value);
    // The two named results are translated before the sign test, so neither can reach the caller
    // as a raw code.
    if (prepared == rxmask::kRxEmpty) return 0;
    if (prepared == rxmask::kRxMaskZero) return -22;
    if (prepared < 0) return prepared;

    if (uint64_t{n} * ports > h->max_rx_nsamples) return -22;
    // One slot is awaited per frame, each with its own full budget. n = 65536 with a frame of
    // 32768 takes two slots; on 2 channels the step is 262144 ns and the budget about 262 s per
    // slot.
    const uint64_t frames = pk::frames_per_channel(n, frame);
    const uint64_t step_ns = 2ULL * ports * n;
    const uint64_t budget_ns = step_ns * kStepsPerSlot;

    pk::rx_request req;
    req.buffers = bufs;
    req.mask = mask;
    req.n = n;
    req.format = h->format;
    pk::rx_walker walker(req, pk::rx_layout{});
    for (uint64_t f = 0; f < frames; ++f) {
        uint32_t slot = 0;
        if (take_rx_slot(h, step_ns, budget_ns, &slot) != 0) {
            TLOG(LOG_INFO, "Fenrik%u.%u: Timeout(%lf) occurred while receiving %d sampling points.\n", h->id,
                 h->sub_id, static_cast<double>(budget_ns) / 1e9, static_cast<int>(uint64_t{ports} * n));
            return -110;
        }
        // The walker must finish with the slot before it is released, or the card could overwrite
        // samples still being read. It keeps its place in the caller's buffers from one slot to
        // the next, so the same object serves the whole loop.
        if (walker.walk(slot_of(h->rx_area, slot), ports) < 0) return recover(th, h, kName, true);
        release_rx_slot(h, slot);
    }
    if (walker.finish() != 0) return recover(th, h, kName, true);
    *timestamp = walker.first_timestamp();
    return static_cast<int>(n);
}

// Copies packets unchanged, headers included, so count is in 4-byte words and covers headers as
// well as samples. The start and stop codes arrive through *timestamp as in pcies_stream_recv3.
int pcies_stream_recv2(transport_handle *th, void *buffer, uint32_t count, uint32_t mask, uint64_t *timestamp) {
    static constexpr const char *kName = "pcies_stream_recv2";
    pcies_handle *h = handle_of(th);
    if (h == nullptr) return -19;
    if (timestamp == nullptr) return -22;
    const uint64_t control = *timestamp;
    if (control == PCIES_RX_STOP) return rx_stop(th, h, mask, kName, "%s Reset rx channel failed\n");
    if (control == PCIES_RX_START) return rx_start(th, h, count, mask, kName);

    *timestamp = 0;
    if (buffer == nullptr) return -22;
    const unsigned ports = pk::mask_channels(mask);
    if (ports == 0) {
        TLOG(LOG_ERROR, "%s: the mask 0x%x selects no channel\n", kName, mask);
        return -22;
    }
    if (count == 0) return 0;
    if (h->nsubdev == 0) return refuse_no_subdevice(kName);

    uint32_t frame = h->rx.nsamples_recv_frame;
    const bool changed = mask != h->rx.mask;
    if (changed && power_of_two(count) && count >= kRaisedFrame) frame = kRaisedFrame;
    // The words one slot delivers: for each channel a frame plus 16 words of header. Two channels
    // with a frame of 1000 give 2032, so a count of 4064 is two slots while 4000 is refused below.
    const uint64_t slot_words = uint64_t{ports} * (uint64_t{frame} + 16);
    if (count > frame && count % slot_words != 0 && !(power_of_two(count) && count >= kRaisedFrame)) {
        TLOG(LOG_ERROR, "%s: the frame length %d != N*%ld(N: 1,2,3,4 ...)\n", kName, static_cast<int>(count),
             static_cast<long>(slot_words));
        return -22;
    }
    if (changed) {
        const uint32_t value = std::min(frame, count);
        if (!fits_slot(kName, ports, value)) return -22;
        h->rx.nsamples_recv_frame = frame;
        rxmask::rx_mask_config cfg = mask_config(h, kName);
        cfg.change_log_level = LOG_DEBUG;
        const int r = rxmask::change_mask(th, h->rx, cfg, mask, value);
        if (r != 0) return r;
    }

    const uint64_t slots = count / slot_words;
    const uint64_t limit = uint64_t{count} * 4;
    auto *out = static_cast<uint8_t *>(buffer);
    uint64_t written = 0;
    bool have_time = false;
    for (uint64_t s = 0; s < slots; ++s) {
        uint32_t slot = 0;
        if (take_rx_slot(h, kRawStepNs, kRawStepNs * kRawSteps, &slot) != 0) {
            TLOG(LOG_ERROR, "Fenrik%u.%u: Timeout(%lf) occurred while receiving %d sampling points.\n", h->id,
                 h->sub_id, static_cast<double>(kRawStepNs * kRawSteps) / 1e9,
                 static_cast<int>(uint64_t{ports} * count));
            return -110;
        }
        const std::span<uint8_t> in = slot_of(h->rx_area, slot);
        uint64_t at = 0;
        for (unsigned p = 0; p < ports; ++p) {
            // A header that would run past the slot is not decoded; the empty meta stands in for
            // it, and the test below rejects it through header_fits.
            const bool header_fits = at + pk::kHeaderBytes <= in.size();
            const pk::TAMLO_META_V2 meta = header_fits ? pk::decode_meta(in.data() + at) : pk::TAMLO_META_V2{};
            const uint64_t size = pk::kHeaderBytes + uint64_t{meta.nsamples} * 4;
            // Sizes come from the card's headers, so each packet is checked against both the end
            // of the slot and the space left in the caller's buffer before anything is copied.
            if (!header_fits || meta.head != pk::kMagic || at + size > in.size() || written + size > limit) {
                TLOG(LOG_ERROR, "Wrong meta data.\n");
                if (meta.head == pk::kMagic)
                    TLOG(LOG_ERROR, "%s: a packet of %u samples does not fit the slot or the %u words asked\n", kName,
                         unsigned{meta.nsamples}, count);
                return recover(th, h, kName, false);
            }
            std::memcpy(out + written, in.data() + at, size);
            // The first non-zero timestamp is reported; packets stamped 0 are passed over, and if
            // all are 0 the caller gets 0.
            if (!have_time && meta.timestamp != 0) {
                *timestamp = meta.timestamp;
                have_time = true;
            }
            at += size;
            written += size;
        }
        release_rx_slot(h, slot);
    }
    return static_cast<int>(count);
}

}  // namespace tamlo::pcies

// This link does not offer these exported calls; -38 is -ENOSYS on Linux. They touch neither the
// handle nor the buffers.
extern "C" TAMLO_API int pcies_stream_recv(transport_handle *, void *, uint32_t, uint8_t, uint64_t *) { return -38; }
extern "C" TAMLO_API int pcies_stream_recv4(transport_handle *, void **, uint32_t, uint32_t, uint64_t *) {
    return -38;
}
extern "C" TAMLO_API int pcies_stream_send(transport_handle *, const void *, uint32_t, uint8_t, uint64_t, int) {
    return -38;
}
extern "C" TAMLO_API int pcies_stream_send2(transport_handle *, const void *, uint32_t, uint8_t, uint64_t, int) {
    return -38;
}
