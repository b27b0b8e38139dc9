/*
 * Turns a receive request into the commands that prepare the device for it, and keeps a table that
 * lets other code find a link's receive state by its handle. A receive enters through rx_prepare,
 * which refuses bad requests first and runs change_mask only when the stored mask differs from the
 * wanted one. The commands pass through send_value, and the caller's rx_state carries the outcome
 * to the next request. The table has its own mutex, which does not cover the command sequence.
 */
#include "links/rx_mask.h"

#include <array>
#include <mutex>

#include "common/delay.h"
#include "common/log.h"
#include "links/link_commands.h"
#include "links/packet.h"
#include "links/transport.h"

namespace tamlo::rxmask {
namespace {

using tamlo::link_cmd::kRxChannelMask;
using tamlo::link_cmd::kRxFrameLength;

// A null th marks a free slot. Both pointers are borrowed, so the state must stay alive until
// detach.
struct attachment {
    const transport_handle *th;
    const rx_state *st;
};
// Few devices are open at once; a full table only costs the capture calls the exact frame length.
std::mutex registry_mutex;
std::array<attachment, 64> registry{};

void frame_line(const char *name, uint32_t n, uint32_t frame) {
    TLOG(LOG_ERROR, "%s: the frame length %d != N*%d(N: 1,2,3,4 ...)\n", name, static_cast<int>(n),
         static_cast<int>(frame));
}

// Also switches channels off, with value 0. Any negative send result becomes -5.
int enable(transport_handle *th, const char *name, uint8_t chip, uint32_t value, uint32_t width) {
    if (send_value(th, chip, kRxChannelMask, value, width) < 0) {
        TLOG(LOG_ERROR, "%s Enable rx channel failed\n", name);
        return -5;
    }
    return 0;
}

int frame_length(transport_handle *th, const char *name, uint8_t chip, uint32_t frame) {
    if (send_value(th, chip, kRxFrameLength, frame, 4) < 0) {
        TLOG(LOG_ERROR, "%s Set rx frame length failed\n", name);
        return -22;
    }
    return 0;
}

bool second_step(const rx_mask_config &cfg) { return !cfg.split_mode && cfg.nsubdev >= 2; }

}  // namespace

// The division rounds down: 8 chips on 2 sub-devices give 4 and so 0xFF, while 4 on 2 give 2 and
// fall through to 0xF.
uint32_t channel_limit(uint32_t nchips, uint32_t nsubdev) {
    const uint32_t per = nchips / (nsubdev == 0 ? 1 : nsubdev);
    if (per == 4) return 0xFF;
    if (per == 8) return 0xFFFF;
    return 0xF;
}

int check_frame_multiple(const char *name, uint32_t n, uint32_t frame) {
    // The zero test comes first because n % 0 is undefined. With frame 4096, n 1000 and 8192 pass
    // and 5000 is refused.
    if (frame == 0 || (n > frame && n % frame != 0)) {
        frame_line(name, n, frame);
        return -22;
    }
    return 0;
}

int check_frame_in_force(const char *name, const rx_state &st, uint32_t n, uint32_t frame_value) {
    if (st.frame_in_force != 0 && frame_value != st.frame_in_force) {
        frame_line(name, n, st.frame_in_force);
        return -22;
    }
    return 0;
}

int send_value(transport_handle *th, uint8_t chip, uint8_t cmd, uint32_t value, uint32_t width) {
    if (th == nullptr || th->ops.cmd_send == nullptr) return -22;
    if (width == 1) {
        // Narrowing into a byte of its own sends the low 8 bits whatever the host's byte order.
        uint8_t b = static_cast<uint8_t>(value);
        return th->ops.cmd_send(th, chip, cmd, &b, 1);
    }
    return th->ops.cmd_send(th, chip, cmd, &value, 4);
}

int change_mask(transport_handle *th, rx_state &st, const rx_mask_config &cfg, uint32_t mask, uint32_t frame_value) {
    const char *name = cfg.name != nullptr ? cfg.name : "";
    if (cfg.nsubdev == 0) {
        TLOG(LOG_ERROR, "%s: no sub-device was found, cannot receive\n", name);
        return -19;
    }
    // Set before the first command, so it describes the latest request even if the sequence then
    // fails.
    st.num_of_port = tamlo::packet::mask_channels(mask);
    TLOG(cfg.change_log_level, "%s: Rx channel 0x%x change to 0x%x\n", name, st.mask, mask);

    if (int rc = enable(th, name, 0, 0, 4); rc < 0) return rc;
    if (second_step(cfg))
        if (int rc = enable(th, name, cfg.subdev2_chip, 0, 4); rc < 0) return rc;

    if (cfg.settle != nullptr)
        cfg.settle(th, cfg.settle_ctx);
    else
        tamlo::sleep_ms(cfg.settle_ms);

    // With nchips 8, nsubdev 2 and mask 0x0103, w is 0xFF and chip 0 gets 0x03; high is 0xFF00, so
    // the second sub-device gets 0x0100.
    const uint32_t w = channel_limit(cfg.nchips, cfg.nsubdev);
    if (int rc = frame_length(th, name, 0, frame_value); rc < 0) return rc;
    if (int rc = enable(th, name, 0, mask & w, cfg.enable_width); rc < 0) return rc;

    // The second sub-device's bits sit above the first one's channels and keep their positions.
    const uint32_t high = cfg.nchips < 32 ? static_cast<uint32_t>(uint64_t{w} << cfg.nchips) : 0;
    // Without wanted channels here, the second sub-device simply stays off from the step above.
    if (second_step(cfg) && (mask & high) != 0) {
        if (int rc = frame_length(th, name, cfg.subdev2_chip, frame_value); rc < 0) return rc;
        if (int rc = enable(th, name, cfg.subdev2_chip, mask & high, cfg.enable_width); rc < 0) return rc;
    }
    // Recorded only after the last command succeeded, so repeating a failed change runs the
    // sequence again.
    st.mask = mask & cfg.stored_bits;
    st.frame_in_force = frame_value;
    return 0;
}

int rx_prepare(transport_handle *th, rx_state &st, const rx_mask_config &cfg, uint32_t n, uint32_t mask,
               uint32_t frame, uint32_t frame_value) {
    const char *name = cfg.name != nullptr ? cfg.name : "";
    if (n == 0) return kRxEmpty;
    if ((mask & 0xFFFFu) == 0) return kRxMaskZero;
    if (cfg.nsubdev == 0) {
        TLOG(LOG_ERROR, "%s: no sub-device was found, cannot receive\n", name);
        return -19;
    }
    // Tested before the mask comparison, so a refused length leaves device and state untouched.
    if (int rc = check_frame_multiple(name, n, frame); rc < 0) return rc;
    if ((mask & cfg.stored_bits) != st.mask) return change_mask(th, st, cfg, mask, frame_value);
    if (int rc = check_frame_in_force(name, st, n, frame_value); rc < 0) return rc;
    st.num_of_port = tamlo::packet::mask_channels(mask);
    return 0;
}

int channels_off(transport_handle *th, rx_state &st, const char *name, bool second, uint8_t second_chip) {
    if (name == nullptr) name = "";
    int rc = enable(th, name, 0, 0, 4);
    if (second) {
        const int rc2 = enable(th, name, second_chip, 0, 4);
        // The first failure wins; the second result counts only if chip 0 succeeded.
        if (rc == 0) rc = rc2;
    }
    st.mask = 0;
    return rc;
}

void attach(const transport_handle *th, const rx_state *st) {
    if (th == nullptr || st == nullptr) return;
    std::lock_guard<std::mutex> g(registry_mutex);
    // An existing entry is updated first, so a handle never occupies two slots.
    for (auto &a : registry)
        if (a.th == th) {
            a.st = st;
            return;
        }
    for (auto &a : registry)
        if (a.th == nullptr) {
            a = attachment{th, st};
            return;
        }
}

void detach(const transport_handle *th) {
    std::lock_guard<std::mutex> g(registry_mutex);
    for (auto &a : registry)
        if (a.th == th) a = attachment{nullptr, nullptr};
}

// Free slots hold null pointers, so without the null test on th a null handle would match one and
// read through a null st. The lock is held during the read, so detach cannot finish in the middle
// of it.
uint32_t attached_frame(const transport_handle *th) {
    std::lock_guard<std::mutex> g(registry_mutex);
    for (const auto &a : registry)
        if (a.th == th && th != nullptr) return a.st->nsamples_recv_frame;
    return 0;
}

}  // namespace tamlo::rxmask
