// The PCIe XDMA link: start (devices, window, firmware, probe), end, and the two command slots.
#include "links/pciex/pciex_link.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/lock.h"
#include "common/log.h"
#include "links/pciex/pcie_cmd_route.h"
#include "platform/platform.h"

namespace {

using tamlo::firmware::kFirmwareSubsystemId;
using tamlo::firmware::kWindowBytes;

// Brings one XDMA card up and takes it down again. The start opens and maps the user registers,
// opens the two DMA devices, publishes the handle and the ops in the transport, starts the
// firmware on a board with the matching subsystem id, and then probes the card over the same
// command route that later callers use. If a step fails, the init function passes the half-built
// handle to release, which goes by its descriptors and flags. Each command builds its card view
// from th->priv, so the handle must be in place before the first one.
constexpr const char *kStartName = "init_interface_pciex";

constexpr tamlo::pcie::cmd_rules kRules{
    .send_name = "pciex_cmd_send",
    .recv_name = "pciex_cmd_send_then_recv",
    .refuse_chip_above_8 = true,
    .slot_refused = nullptr,
    .link = nullptr,
};

constexpr tamlo::pcie::probe_rules kProbeRules{
    .name = kStartName,
    .subdev_fail_level = LOG_DEBUG,
    .skip_subdev2_in_split = false,
    .max_channels_per_subdev = 0,
};

// The view borrows the handle's window and firmware pointers, so it is built per call and must not
// outlive the handle.
tamlo::pcie::cmd_card card_of(pciex_handle *h) {
    return tamlo::pcie::cmd_card{.window = h->map_base.get(), .fw = h->fw.get(), .sub_id = h->sub_id};
}

const char *format_text(uint32_t format) {
    if (format == FORMAT_F32) return "f32";
    if (format == FORMAT_S16) return "s16";
    return "unknown";
}

// Gives back what the start took, in reverse order, and nothing it did not take.
void release(transport_handle *th, pciex_handle *h) {
    auto &os = tamlo::platform::get();
    tamlo::rxmask::detach(th);
    // Has to come before the window is reset, because reg_hook still points at that window.
    if (h->fw_started) deinit_firmware_context(h->fw.get());
    if (h->lock_taken) spinlock_deinit();
    h->map_base.reset();
    if (h->user_fd >= 0) os.close(h->user_fd);
    if (h->c2h_fd >= 0) os.close(h->c2h_fd);
    if (h->h2c_fd >= 0) os.close(h->h2c_fd);
    h->user_fd = h->c2h_fd = h->h2c_fd = -1;
}

// Zeroes the value first, so a command that fails without storing anything leaves 0. The link
// pointer is the transport, whose priv must already be set.
int probe_get(void *link, uint8_t chip, uint8_t cmd, uint32_t *value) {
    *value = 0;
    return pciex_cmd_send_then_recv(static_cast<transport_handle *>(link), chip, cmd, value, 4, 0);
}

extern const transport_ops kPciexOps;

int start(transport_handle *th, pciex_handle *h) {
    auto *param = static_cast<pciex_open_param *>(th->open_param);
    auto &os = tamlo::platform::get();
    h->id = param->id;
    h->sub_id = param->sub_id;
    h->split_mode = param->split_mode;
    h->format = param->format;
    // A frame of 16 would give (0x1000000 / 16) * 16 = 0x1000000, which is above 0xFFFFF0; with 17
    // the limit is 986880.
    if (param->nsamples_recv_frame < tamlo::pciex::kMinRecvFrame) {
        TLOG(LOG_ERROR, "[%s]nsamples_recv_frame %u is too small: at least %u samples are needed.\n", kStartName,
             param->nsamples_recv_frame, tamlo::pciex::kMinRecvFrame);
        return -22;
    }
    h->rx.nsamples_recv_frame = std::min(param->nsamples_recv_frame, tamlo::pciex::kMaxRecvFrame);
    h->max_tx_nsamples = tamlo::pciex::kMaxTxNsamples;
    // For the longest frame, 30720, the division gives 546, so the limit is 16777200 - 8736 =
    // 16768464 samples.
    h->max_rx_nsamples = tamlo::pciex::max_rx_nsamples(h->rx.nsamples_recv_frame);
    TLOG(LOG_INFO, "handle->max_tx_nsamples:[%d].\n", static_cast<int>(h->max_tx_nsamples));
    TLOG(LOG_INFO, "handle->max_rx_nsamples:[%d].\n", static_cast<int>(h->max_rx_nsamples));
    h->fw->base_clk = param->clock;
    h->fw->reserved = 0;
    h->fw->transport_priv = h;

    char path[64];
    std::snprintf(path, sizeof path, "/dev/xdma%d_user", h->id);
    int fd = os.open(path, O_RDWR | O_SYNC);
    if (fd < 0) {
        TLOG(LOG_ERROR, "Could not open PCIE(XDMA-USER) %d, %s\n", h->id, std::strerror(-fd));
        return -19;
    }
    h->user_fd = fd;
    // A failed read does not stop the start; the id matters at the comparison with
    // kFirmwareSubsystemId below.
    const uint32_t subsystem = tamlo::pcie::read_subsystem_id(static_cast<int>(h->id));
    TLOG(LOG_INFO, "Subsystem ID: 0x%04X\n", subsystem);
    h->nchips = 4;
    int error = 0;
    h->map_base = tamlo::firmware::map_window(h->user_fd, kWindowBytes, &error);
    if (!h->map_base) {
        TLOG(LOG_ERROR, "Could not mmap PCIE(XDMA) %d\n", h->id);
        return -12;
    }
    // The sub_id picks the DMA pair while the user registers belong to the whole card: id 0 with
    // sub_id 1 opens /dev/xdma0_h2c_1.
    std::snprintf(path, sizeof path, "/dev/xdma%d_h2c_%d", h->id, h->sub_id);
    fd = os.open(path, O_RDWR | O_SYNC);
    if (fd < 0) {
        TLOG(LOG_ERROR, "Could not open PCIE(XDMA-H2C) %d, %s : %s\n", h->id, path, std::strerror(-fd));
        return -19;
    }
    h->h2c_fd = fd;
    std::snprintf(path, sizeof path, "/dev/xdma%d_c2h_%d", h->id, h->sub_id);
    fd = os.open(path, O_RDWR | O_SYNC);
    if (fd < 0) {
        TLOG(LOG_ERROR, "Could not open PCIE(XDMA-C2H) %d, %s : %s\n", h->id, path, std::strerror(-fd));
        return -19;
    }
    h->c2h_fd = fd;

    // Set before the probe, since probe_get reaches the card through th->priv. A later failure
    // makes the init function clear both again.
    th->priv = h;
    th->ops = kPciexOps;
    // The mailbox get and the firmware calls take the process lock, so it must exist before either
    // is used.
    spinlock_init();
    h->lock_taken = true;
    tamlo::rxmask::attach(th, &h->rx);

    if (subsystem == kFirmwareSubsystemId) {
        h->fw->reg_hook = h->map_base.get();
        // The hook is in place before the firmware starts. The model is the low 16 bits of the
        // word: 0x00120F3C gives 3900.
        h->fw->dev_type = h->map_base->read32(tamlo::firmware::kModelCodeOffset) & 0xFFFF;
        TLOG(LOG_INFO, "dev_type : %d\n", static_cast<int>(h->fw->dev_type));
        // Set before the call, so that release also cleans up after an init that failed halfway.
        // Such a failure is logged and the probe decides whether the start goes on.
        h->fw_started = true;
        if (init_firmware_context(h->fw.get()) < 0) TLOG(LOG_ERROR, "%s Can't init firmware.\n", kStartName);
    }
    TLOG(LOG_INFO, "samples stream format is %s\n", format_text(h->format));

    tamlo::pcie::probe_result found;
    // On failure neither the handle's counts nor the caller's parameters are updated.
    if (int r = tamlo::pcie::probe_card(probe_get, th, kProbeRules, h->split_mode != 0, &found); r != 0) return r;
    h->nchips = found.nchips;
    h->nsubdev = found.nsubdev;
    h->subdev2_chip = found.subdev2_chip;
    param->nsubdev = static_cast<uint8_t>(h->nsubdev);
    param->nchips = static_cast<uint8_t>(h->nchips);
    return 0;
}

}  // namespace

int init_interface_pciex(transport_handle *th) {
    std::unique_ptr<pciex_handle> h;
    try {
        h = std::make_unique<pciex_handle>();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "Could not malloc handle.\n");
        return -19;
    }
    try {
        h->fw = std::make_unique<firm_context>();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "Could not malloc firm_context.\n");
        return -19;
    }
    const int r = start(th, h.get());
    if (r != 0) {
        // The handle is freed when this function returns, so priv is cleared to leave no dangling
        // pointer in the transport.
        release(th, h.get());
        th->priv = nullptr;
        th->ops = unsupported_ops();
        return r;
    }
    h.release();  // owned by th->priv until the end
    return 0;
}

// A transport without a handle returns 0, which makes a second call harmless. Otherwise the
// unique_ptr frees the handle on return, after release has closed its devices.
int deinit_interface_pciex(transport_handle *th) {
    std::unique_ptr<pciex_handle> h(static_cast<pciex_handle *>(th->priv));
    if (!h) return 0;
    // The firmware context goes first: it takes the process lock to clear what it installed.
    release(th, h.get());
    th->priv = nullptr;
    return 0;
}

int pciex_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    auto *h = static_cast<pciex_handle *>(th->priv);
    return tamlo::pcie::route_cmd_send(card_of(h), kRules, chip, cmd, value, width);
}

int pciex_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                             uint8_t send_value) {
    auto *h = static_cast<pciex_handle *>(th->priv);
    return tamlo::pcie::route_cmd_send_then_recv(card_of(h), kRules, chip, cmd, value, width, send_value);
}

namespace {

constexpr transport_ops kPciexOps{
    .cmd_send = pciex_cmd_send,
    .cmd_send_then_recv = pciex_cmd_send_then_recv,
    .stream_recv = pciex_stream_recv,
    .stream_recv2 = pciex_stream_recv2,
    .stream_recv3 = pciex_stream_recv3,
    .stream_recv4 = op_unsupported<void **, uint32_t, uint32_t, uint64_t *>,
    .stream_send = pciex_stream_send,
    .stream_send2 = pciex_stream_send2,
    .stream_send3 = pciex_stream_send3,
    .stream_send4 = pciex_stream_send4,
};

}  // namespace
