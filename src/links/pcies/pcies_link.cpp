// The PCIe hugepage-ring link: start and end, the ring arming, the commands (the PCIe command
// routes with this link's slot rules), and the PCI function reset.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/delay.h"
#include "common/lock.h"
#include "common/log.h"
#include "firmware/block_map.h"
#include "firmware/firm_context.h"
#include "firmware/window.h"
#include "links/link_commands.h"
#include "links/pcies/pcies_handle.h"
#include "links/pcies/pcies_hugepage.h"
#include "links/pcies/pcies_lockfile.h"
#include "links/pciex/pcie_cmd_route.h"
#include "links/rx_mask.h"
#include "links/transport.h"

namespace tamlo::pcies {

// Pairs with the calloc in hal_init_interface_pcies, so it must stay std::free. It only returns
// the memory; release() runs deinit_firmware_context before this.
void firm_context_deleter::operator()(firm_context *ctx) const { std::free(ctx); }

namespace {

constexpr const char *kStartName = "hal_init_interface_pcies";

// Null both for a null transport and for one whose start has not yet set `priv`; the command
// functions turn either into -19.
pcies_handle *handle_of(transport_handle *th) {
    return th != nullptr ? static_cast<pcies_handle *>(th->priv) : nullptr;
}

// A set, or a get that stores, must not reach the ring registers of either bank: they share the
// card's page (chip 8) with its command slots.
bool ring_slot_refused(const void *, uint32_t offset, bool stores) {
    if (!stores) return false;
    // Tests for overlap, not equality, so a slot that begins below a ring register but reaches
    // into it is refused too. The ranges are 0x8008 up to 0x8034 for bank 0 and 0x8088 up to
    // 0x80B4 for bank 16. Both are checked whichever sub-device asks, because the other half's
    // rings may be running.
    for (const uint64_t bank : {uint64_t{0}, uint64_t{kRingBankSecond}}) {
        const uint64_t first = kRingBase + bank * 8 + kRingTx;
        const uint64_t end = kRingBase + bank * 8 + kRingRegsEnd;
        if (offset < end && offset + pcie::kSlotBytes > first) return true;
    }
    return false;
}

// `link` can stay null because ring_slot_refused ignores its first argument.
constexpr pcie::cmd_rules kCmdRules{
    .send_name = "pcies_cmd_send",
    .recv_name = "pcies_cmd_send_then_recv",
    .refuse_chip_above_8 = false,
    .refuse_channel_above_16 = false,
    .slot_refused = ring_slot_refused,
    .link = nullptr,
};

// Built afresh for each command and only borrows its pointers; the handle keeps ownership of the
// window and the firmware context.
pcie::cmd_card card_of(pcies_handle *h) {
    return pcie::cmd_card{.window = h->map_base.get(), .fw = h->firm_context.get(), .sub_id = h->sub_id};
}

// Adapter that lets probe_card read through the installed ops table, so `priv` and `ops` must be
// set before probing. `*value` is written only on success.
int probe_get(void *link, uint8_t chip, uint8_t cmd, uint32_t *value) {
    auto *th = static_cast<transport_handle *>(link);
    uint32_t v = 0;
    const int r = th->ops.cmd_send_then_recv(th, chip, cmd, &v, 4, 0);
    if (r == 0) *value = v;
    return r;
}

const char *format_text(uint32_t format) {
    if (format == FORMAT_F32) return "f32";
    if (format == FORMAT_S16) return "s16";
    return "unknown";
}

// Declared ahead of its definition at the end of the file, because the start function installs it.
extern const transport_ops kOps;

// Releases what a start has taken, in the reverse order of taking it.
void release(transport_handle *th, std::unique_ptr<pcies_handle> h) {
    // Works on a half-built handle: each step tests whether its resource was taken, so every
    // failure point of the start can call it, as does the normal end.
    if (!h) return;
    if (h->firm_context) deinit_firmware_context(h->firm_context.get());  // needs the lock still initialised
    if (h->spinlock_taken) spinlock_deinit();
    h->map_base.reset();
    auto &os = platform::get();
    if (h->user_fd >= 0) os.close(h->user_fd);
    if (h->lock_fd >= 0) os.close(h->lock_fd);  // frees the lock file
    // `claimed` is set only after claim_subdevice succeeded. Without that test, a start refused
    // with -16 would drop the claim of the handle that really holds the sub-device.
    if (h->claimed) release_subdevice(h->id, h->half());
    if (th != nullptr) {
        // The attached state is a member of the handle, so it has to be detached before `h` goes
        // out of scope and frees it.
        rxmask::detach(th);
        // A start that failed before installing itself leaves `priv` and `ops` as they were.
        // Otherwise the table goes back to the unsupported one, so that later calls do not reach a
        // freed handle.
        if (th->priv == h.get()) {
            th->priv = nullptr;
            th->ops = unsupported_ops();
        }
    }
    h->firm_context.reset();
    h->hugepage.reset();
}

void start_engines(pcies_handle *h, firmware::RegisterWindow &control) {
    if (h->nchips == 0) return;
    // Two channels per chip, and a second sub-device begins two further on: nchips 1 gives
    // channels 0 and 1, or 2 and 3 when sub_id is non-zero. Channel 2 has its control words at
    // 0x1204 and 0x0204. Both are written 0 before the run word, so an engine left running is
    // stopped first.
    for (uint32_t c = 0; c < 2 * h->nchips; ++c) {
        const uint32_t channel = (c + (h->sub_id != 0 ? 2 : 0)) % 16;
        control.write32(static_cast<uint32_t>(kC2hControl + channel * 0x100), 0);
        control.write32(static_cast<uint32_t>(kH2cControl + channel * 0x100), 0);
        udelay(1);
        control.write32(static_cast<uint32_t>(kC2hControl + channel * 0x100), kEngineRun);
        control.write32(static_cast<uint32_t>(kH2cControl + channel * 0x100), kEngineRun);
        udelay(1);
    }
}

}  // namespace

// Needs map_base and both physical addresses set. Position 255 is the slot just before 0 in a ring
// of 256. The position registers themselves are not written here; the start does that once the
// timestamp has been switched off.
void arm_rings(pcies_handle *h) {
    h->tx_doorbell = 0;
    h->tx_ring_pos = 255;
    h->rx_slot = 255;
    h->rx_ring_pos = 0;
    h->ring_size = kRingSize;
    h->ring_bank = h->sub_id != 0 ? kRingBankSecond : 0;
    auto &w = *h->map_base;
    // The registers are 32 bits wide, so each address goes out as two words, low then high:
    // 0x160000000 is sent as 0x60000000 and 0x1.
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingTxAddr)), static_cast<uint32_t>(h->tx_area_phys));
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingTxAddr + 4)), static_cast<uint32_t>(h->tx_area_phys >> 32));
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingRxAddr)), static_cast<uint32_t>(h->rx_area_phys));
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingRxAddr + 4)), static_cast<uint32_t>(h->rx_area_phys >> 32));
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingTxLast)), h->ring_size - 1u);
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingRxLast)), h->ring_size - 1u);
}

// Receive always restarts, while transmit restarts only when the card reports cyclic sending as
// off, so a cyclic transmission keeps its place. A readback that fails counts as off. The software
// positions and the registers must change together, or the two sides would disagree about the
// current slot.
void rearm_after_timestamp_off(pcies_handle *h) {
    uint32_t cyclic = 0;
    if (h->th == nullptr ||
        h->th->ops.cmd_send_then_recv(h->th, 0, link_cmd::kRxArmReadback, &cyclic, 4, 0) != 0) {
        TLOG(LOG_ERROR, "%s Can't read fenrik_tx_cyclic_enable.\n", "pcies_cmd_send");
        cyclic = 0;
    }
    auto &w = *h->map_base;
    if (cyclic == 0) {
        h->tx_doorbell = 0;
        h->tx_ring_pos = 255;
        w.write32(static_cast<uint32_t>(h->ring_reg(kRingTx)), 0);
    }
    h->rx_ring_pos = 0;
    h->rx_slot = 255;
    w.write32(static_cast<uint32_t>(h->ring_reg(kRingRx)), 255);
}

void reset_pcie(pcies_handle *h) {
    // The driver fills in the PCI address, so the card is found without searching sysfs. Domain 0,
    // bus 0x3b, device 0, function 0 gives /sys/bus/pci/devices/0000:3b:00.0/reset. Nothing is
    // re-armed here: the caller runs arm_rings afterwards.
    xdma_ioc_info info{};
    info.magic = kXdmaIoctlMagic;
    const int r = platform::get().ioctl(h->user_fd, XDMA_IOCINFO, &info);
    if (r != 0) {
        TLOG(LOG_ERROR, "ioctl(..., XDMA_IOCINFO) = %d\n", r);
        return;
    }
    char path[96];
    std::snprintf(path, sizeof path, "/sys/bus/pci/devices/%04x:%02x:%02x.%01x/reset", unsigned{info.domain},
                  unsigned{info.bus}, unsigned{info.dev}, unsigned{info.func});
    if (platform::get().write_text(path, "1") != 0) TLOG(LOG_ERROR, "Can't reset PCIE from sysfs.\n");
}

int pcies_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    pcies_handle *h = handle_of(th);
    if (h == nullptr || !h->map_base) return -19;
    if (value == nullptr) return -22;
    // Route and slot checks happen in the shared router, using this link's rules. Only a command
    // that succeeded can lead to the re-arm below, so a failed one leaves the ring positions
    // alone.
    const int r = pcie::route_cmd_send(card_of(h), kCmdRules, chip, cmd, value, width);
    // Switching the timestamp off on a mailbox card restarts its rings: follow it here.
    if (r == 0 && cmd == link_cmd::kRxStartStop && pcie::route_of(h->firm_context.get()) == pcie::route_kind::mailbox &&
        pcie::load_value(value, width) == 0)
        rearm_after_timestamp_off(h);
    return r;
}

int pcies_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                             uint8_t send_value) {
    pcies_handle *h = handle_of(th);
    if (h == nullptr || !h->map_base) return -19;
    if (value == nullptr) return -22;
    return pcie::route_cmd_send_then_recv(card_of(h), kCmdRules, chip, cmd, value, width, send_value);
}

// Expects open_param, rx_buf[0] and tx_buf[0] to be set by the caller, and takes over the huge
// page whatever the outcome. Resources go into `h` as they are taken, so a failure hands `h` to
// release() and returns a negative errno-style code. The order matters: claim first, then the
// windows, then the physical addresses, then the ops table, and only then the commands that run
// through it.
int hal_init_interface_pcies(transport_handle *th, std::unique_ptr<platform::SharedMemory> hugepage) {
    auto *params = static_cast<pciex_open_param *>(th->open_param);
    std::unique_ptr<pcies_handle> h;
    try {
        h = std::make_unique<pcies_handle>();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "Could not malloc handle.\n");
        return -19;
    }
    h->firm_context.reset(static_cast<firm_context *>(std::calloc(1, sizeof(firm_context))));
    if (!h->firm_context) {
        TLOG(LOG_ERROR, "Could not malloc firm_context.\n");
        return -19;
    }
    h->th = th;
    h->hugepage = std::move(hugepage);
    h->rx_area = static_cast<uint8_t *>(th->rx_buf[0]);
    h->tx_area = static_cast<uint8_t *>(th->tx_buf[0]);
    h->id = params->id;
    h->sub_id = params->sub_id;
    h->split_mode = params->split_mode;
    h->format = params->format;
    h->rx.nsamples_recv_frame = params->nsamples_recv_frame < kDefaultRecvFrame ? params->nsamples_recv_frame
                                                                                 : kDefaultRecvFrame;
    h->firm_context->base_clk = params->clock;
    h->firm_context->reserved = 0;
    // A plain pointer to the handle. It stays valid when `h` is moved, since moving a unique_ptr
    // does not move the object.
    h->firm_context->transport_priv = h.get();
    // The limit protects the max_rx_nsamples formula below. A frame of 16 would subtract 0x1000000
    // from 0xFFFFF0 and wrap round to a huge unsigned value; 17 still leaves 986880. Frame 0 would
    // divide by zero and is caught here too.
    if (h->rx.nsamples_recv_frame < kMinRecvFrame) {
        TLOG(LOG_ERROR, "[%s]The receive frame length %u is too short, at least %u samples are needed.\n", kStartName,
             h->rx.nsamples_recv_frame, kMinRecvFrame);
        release(th, std::move(h));
        return -22;
    }
    if (!claim_subdevice(h->id, h->half())) {
        release(th, std::move(h));
        return -16;
    }
    h->claimed = true;

    auto &os = platform::get();
    h->lock_fd = take_lock_file(h->id, h->half());

    spinlock_init();
    h->spinlock_taken = true;
    h->max_tx_nsamples = kMaxTxSamples;
    // Takes 16 samples off for each frame that fits in 0x1000000 samples. With a frame of 30720
    // that is 546 frames, so 16777200 - 8736 = 16768464.
    h->max_rx_nsamples = 0xFFFFF0u - (0x1000000u / h->rx.nsamples_recv_frame) * 16u;

    char path[64];
    std::snprintf(path, sizeof path, "/dev/xdma%u_user", h->id);
    h->user_fd = os.open(path, O_RDWR | O_SYNC);
    if (h->user_fd < 0) {
        TLOG(LOG_ERROR, "Could not open PCIE(XDMA-USER) %u, %s\n", h->id, std::strerror(-h->user_fd));
        h->user_fd = -1;
        release(th, std::move(h));
        return -19;
    }
    const uint32_t subsystem = pcie::read_subsystem_id(static_cast<int>(h->id));
    TLOG(LOG_INFO, "Subsystem ID: 0x%04X\n", subsystem);
    h->nchips = 4;
    int error = 0;
    h->map_base = firmware::map_window(h->user_fd, kUserWindowBytes, &error);
    if (!h->map_base) {
        TLOG(LOG_ERROR, "Could not mmap PCIE(XDMA User) %u\n", h->id);
        release(th, std::move(h));
        return -12;
    }
    std::fflush(stdout);

    std::snprintf(path, sizeof path, "/dev/xdma%u_control", h->id);
    const int control_fd = os.open(path, O_RDWR | O_SYNC);
    if (control_fd < 0) {
        TLOG(LOG_ERROR, "Invalid xdma device file\n");
        release(th, std::move(h));
        return -19;
    }
    auto control = firmware::map_window(control_fd, kControlBytes, &error);
    if (!control) {
        TLOG(LOG_ERROR, "Could not mmap PCIE(XDMA Control) %u\n", h->id);
        TLOG(LOG_ERROR, "%s\n", std::strerror(error < 0 ? -error : EIO));
        os.close(control_fd);
        release(th, std::move(h));
        return -12;
    }
    // For failures once the control window is mapped: the window and its descriptor are locals
    // that release() does not know about. Later exits must go through this, or both descriptor and
    // handle cleanup would have to be repeated.
    auto fail = [&](int result) {
        control.reset();
        os.close(control_fd);
        release(th, std::move(h));
        return result;
    };

    // The card is told nothing until the huge page is known to be one contiguous physical range.
    h->ring_bank = h->sub_id != 0 ? kRingBankSecond : 0;
    // The whole page is checked, not just this half. The offset of rx_area is then added: with the
    // page at 0x40000000, the second sub-device receives at 0x60000000 and transmits at
    // 0x70000000.
    const uint64_t page_phys = contiguous_physical(h->hugepage->data(), h->hugepage->size());
    h->rx_area_phys = page_phys != 0 ? page_phys + static_cast<uint64_t>(h->rx_area - h->hugepage->data()) : 0;
    if (h->rx_area_phys == 0) {
        TLOG(LOG_ERROR, "[%s]The hugepage has no usable physical address; the card can't be given its rings.\n",
             kStartName);
        return fail(-12);
    }
    h->tx_area_phys = h->rx_area_phys + kAreaBytes;
    arm_rings(h.get());

    // The commands below find the handle through `priv`, so this comes before the first of them.
    // `h` still owns the object; on failure release() sees that the two match and clears `priv`.
    th->priv = h.get();
    th->ops = kOps;
    rxmask::attach(th, &h->rx);

    if (subsystem == firmware::kFirmwareSubsystemId) {
        h->firm_context->reg_hook = h->map_base.get();
        h->firm_context->dev_type = h->map_base->read32(firmware::kModelCodeOffset) & 0xFFFF;
        TLOG(LOG_INFO, "dev_type : %u\n", h->firm_context->dev_type);
        // A firmware context that cannot be set up is only logged, and the start goes on. The
        // commands that follow decide whether the card is usable.
        if (init_firmware_context(h->firm_context.get()) < 0) TLOG(LOG_ERROR, "%s Can't init firmware.\n", kStartName);
    }

    uint8_t off = 0;
    // Goes through pcies_cmd_send, so on a mailbox card it also runs rearm_after_timestamp_off.
    if (th->ops.cmd_send(th, 0, link_cmd::kRxStartStop, &off, 1) != 0) {
        TLOG(LOG_ERROR, "%s Reset timestamp failed\n", kStartName);
        return fail(-5);
    }
    // The value is not used; the read only shows that the card answers commands.
    uint64_t now = 0;
    if (th->ops.cmd_send_then_recv(th, 0, link_cmd::kTimestampNow, &now, 8, 0) != 0) {
        TLOG(LOG_ERROR, "%s Get timestamp failed\n", kStartName);
        return fail(-5);
    }
    // Written after the timestamp is off, for every kind of card. At this point rx_slot is 255 and
    // tx_doorbell is 0, as arm_rings left them.
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingRx)), h->rx_slot);
    h->map_base->write32(static_cast<uint32_t>(h->ring_reg(kRingTx)), h->tx_doorbell);

    TLOG(LOG_INFO, "samples stream format is %s\n", format_text(h->format));

    const pcie::probe_rules rules{
        .name = kStartName,
        .subdev_fail_level = LOG_ERROR,
        .skip_subdev2_in_split = true,
        .max_channels_per_subdev = 16,
    };
    pcie::probe_result found;
    if (pcie::probe_card(probe_get, th, rules, h->split_mode != 0, &found) != 0) return fail(-5);
    h->nchips = found.nchips;
    h->nsubdev = found.nsubdev;
    h->subdev2_chip = found.subdev2_chip;
    params->nsubdev = static_cast<uint8_t>(h->nsubdev);
    params->nchips = static_cast<uint8_t>(h->nchips);

    // Comes last because the engines need the armed rings and the chip count that the probe has
    // just found, which replaces the provisional 4.
    start_engines(h.get(), *control);
    control.reset();
    os.close(control_fd);
    h.release();  // owned through th->priv from here on
    return 0;
}

// Takes ownership back from `priv`. Without a handle there is nothing to do and the result is
// still 0, so a second call does no harm.
int hal_deinit_interface_pcies(transport_handle *th) {
    std::unique_ptr<pcies_handle> h(handle_of(th));
    if (!h) return 0;
    release(th, std::move(h));
    return 0;
}

}  // namespace tamlo::pcies

int init_interface_pcies(transport_handle *th) {
    using namespace tamlo::pcies;
    if (th == nullptr || th->open_param == nullptr) return -1;
    try {
        const auto *params = static_cast<const pciex_open_param *>(th->open_param);
        if (prepare_hugetlbfs() < 0) return -1;
        auto hugepage = map_hugepage(params->id);
        if (!hugepage) return -1;
        // Any non-zero sub_id selects the second half. Within a half the receive area comes first
        // and the transmit area starts 256 MiB later.
        uint8_t *base = hugepage->data() + (params->sub_id != 0 ? kHalfBytes : 0);
        for (int i = 0; i < kStagingBuffers; ++i) {
            th->rx_buf[i] = nullptr;
            th->tx_buf[i] = nullptr;
        }
        th->rx_buf[0] = base;
        th->tx_buf[0] = base + kAreaBytes;
        if (hal_init_interface_pcies(th, std::move(hugepage)) < 0) {
            // The failed start has already unmapped the huge page, so these pointers would lead
            // into memory that is gone. Its detailed error code is not passed on: every failure
            // returns -1.
            th->rx_buf[0] = nullptr;
            th->tx_buf[0] = nullptr;
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "init_interface_pcies: out of memory\n");
        return -1;
    }
}

int deinit_interface_pcies(transport_handle *th) {
    using namespace tamlo::pcies;
    if (th == nullptr) return 0;
    // Unmaps the huge page first; the reset in release() then finds an empty pointer. The staging
    // pointers lead into that mapping, so they are cleared with it.
    if (auto *h = static_cast<pcies_handle *>(th->priv)) h->hugepage.reset();
    th->rx_buf[0] = nullptr;
    th->tx_buf[0] = nullptr;
    // The parameters must come from malloc or calloc. release() takes the id and sub-device from
    // the handle's own copies, so they may go before the handle does.
    std::free(th->open_param);
    th->open_param = nullptr;
    hal_deinit_interface_pcies(th);
    return 0;
}

namespace tamlo::pcies {
namespace {

// Copied whole into the transport at start, so editing it affects later starts only.
constexpr transport_ops kOps{
    .cmd_send = pcies_cmd_send,
    .cmd_send_then_recv = pcies_cmd_send_then_recv,
    .stream_recv = pcies_stream_recv,
    .stream_recv2 = pcies_stream_recv2,
    .stream_recv3 = pcies_stream_recv3,
    .stream_recv4 = pcies_stream_recv4,
    .stream_send = pcies_stream_send,
    .stream_send2 = pcies_stream_send2,
    .stream_send3 = pcies_stream_send3,
    .stream_send4 = pcies_stream_send4,
};

}  // namespace
}  // namespace tamlo::pcies
