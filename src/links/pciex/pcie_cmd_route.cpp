/*
 * Carries one-byte commands with values of up to 8 bytes to a card, either through a firmware
 * routine called in this process or through mailbox slots in the register window. The route is
 * chosen anew for each command from the card's firmware context, and chip or channel numbers are
 * checked before anything reaches the card. A plain send only stores its value in a slot; a send
 * that wants a reply also rings the shared doorbell and polls until the card has answered.
 * Separate helpers count the sub-devices through a getter the caller supplies and read the
 * subsystem ID from sysfs.
 */
#include "links/pciex/pcie_cmd_route.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/delay.h"
#include "common/lock.h"
#include "common/log.h"
#include "links/link_commands.h"
#include "platform/platform.h"

namespace tamlo::pcie {
namespace {

bool is_firmware_model(uint32_t dev_type) {
    return dev_type == firmware::kDevTypeQ730 || dev_type == firmware::kDevTypeHvl3900;
}

// The checks both routes make before anything reaches the card. 0 when the command may go on.
int check_chip(const cmd_rules &rules, const char *name, uint8_t chip, uint8_t cmd) {
    // For channel commands the chip argument is really a channel number. Channel 0 is refused
    // under every rule set, while the upper limits for channels and chips apply only where the
    // link's rules ask for them.
    if (is_channel_cmd(cmd)) {
        // Channels count from 1: channel 0 names no chip.
        if (chip == 0 || (rules.refuse_channel_above_16 && chip > kMaxEventChannel)) {
            TLOG(LOG_ERROR, "%s Invalid channel %u for command %u\n", name, unsigned{chip}, unsigned{cmd});
            return -22;
        }
        return 0;
    }
    if (rules.refuse_chip_above_8 && chip > kHighestChip) {
        TLOG(LOG_ERROR, "%s Invalid rf chip id %u\n", name, unsigned{chip});
        return -22;
    }
    return 0;
}

int refuse_no_firmware(const char *name, uint8_t cmd) {
    TLOG(LOG_ERROR, "%s The board firmware is not running, command %u refused\n", name, unsigned{cmd});
    return -19;
}

// The null window is tested first because the range check needs it. stores tells the link's own
// filter whether the slot is about to be written, so it can allow a read and refuse a write; a
// null filter means no further restriction.
bool slot_usable(const cmd_card &card, const cmd_rules &rules, const char *name, uint32_t offset, bool stores) {
    if (card.window == nullptr || !card.window->contains(offset, kSlotBytes)) {
        TLOG(LOG_ERROR, "%s Mailbox slot 0x%x is outside the register window\n", name, offset);
        return false;
    }
    if (rules.slot_refused != nullptr && rules.slot_refused(rules.link, offset, stores)) {
        TLOG(LOG_ERROR, "%s Mailbox slot 0x%x is not a command slot\n", name, offset);
        return false;
    }
    return true;
}

}  // namespace

// A firmware model with a register hook but no command routine gets a result of its own, so that
// its commands are refused and do not fall through to the mailbox.
route_kind route_of(const firm_context *fw) {
    if (fw == nullptr || fw->reg_hook == nullptr || !is_firmware_model(fw->dev_type)) return route_kind::mailbox;
    return fw->cmd_proc != nullptr ? route_kind::firmware : route_kind::no_firmware;
}

bool valid_width(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// Assembles the bytes lowest first whatever the host's byte order: 0x34 0x12 with width 2 gives
// 0x1234. Missing upper bytes are zero, and bytes beyond the eighth are not read.
uint64_t load_value(const void *value, uint32_t width) {
    const auto *b = static_cast<const uint8_t *>(value);
    uint64_t v = 0;
    for (uint32_t i = 0; i < width && i < 8; ++i) v |= uint64_t{b[i]} << (8 * i);
    return v;
}

// Keeps only the low width bytes: 0x1234 stored with width 1 writes 0x34 and drops the rest
// without notice.
void store_value(void *value, uint32_t width, uint64_t v) {
    auto *b = static_cast<uint8_t *>(value);
    for (uint32_t i = 0; i < width && i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Both words are written whatever the width, so a narrow value from load_value also clears the
// high word. The doorbell is not rung and no guard is taken here.
int mailbox_set(firmware::RegisterWindow &window, uint32_t offset, uint64_t value, uint32_t width) {
    if (!valid_width(width)) return -22;
    if (!window.contains(offset, kSlotBytes)) return -22;
    window.write32(offset, static_cast<uint32_t>(value));
    window.write32(offset + 4, static_cast<uint32_t>(value >> 32));
    return 0;
}

int mailbox_get(firmware::RegisterWindow &window, uint32_t offset, bool store, uint64_t value, uint32_t *low,
                uint32_t *high) {
    if (!window.contains(offset, kSlotBytes)) return -22;
    // Held from the store to the last read because all slots share one doorbell register: another
    // command in between would replace the offset, and the reply could no longer be matched to its
    // slot.
    ProcessLockGuard guard;
    if (store) {
        window.write32(offset, static_cast<uint32_t>(value));
        window.write32(offset + 4, static_cast<uint32_t>(value >> 32));
    }
    // The slot's offset is the message, telling the card which slot to serve. Without store, the
    // slot still holds its earlier contents at this moment.
    window.write32(kDoorbellOffset, offset);
    const uint64_t rung = tamlo::now_ns();
    for (;;) {
        mdelay(kMailboxPollMs);
        // Tested before the clock, so an answer found on the last poll still counts. On -110 *low
        // and *high are left untouched.
        if (window.read32(kDoorbellOffset) == kDoorbellDone) break;
        if (tamlo::now_ns() - rung >= kMailboxTimeoutNs) return -110;
    }
    udelay(kMailboxSettleUs);
    *low = window.read32(offset);
    *high = window.read32(offset + 4);
    return 0;
}

int firmware_call(firm_context *fw, uint8_t chip, uint8_t cmd, void *value, uint32_t width, uint8_t wr_rdn,
                  uint32_t channel) {
    if (fw == nullptr || fw->cmd_proc == nullptr) return -19;
    // The guard covers the context switch and the call together; otherwise another command could
    // select a different card between the two.
    ProcessLockGuard guard;
    // A switch that fails would leave another card's window in place: nothing may run then.
    if (fw->switch_ctx == nullptr || fw->switch_ctx(&fw->chip_ctx) != 0) return -19;
    if (channel == 0) return fw->cmd_proc(0, chip, wr_rdn, cmd, value, width);
    // Two channels share a chip's 64-bit counter value: the low word is the odd channel's, the
    // high word the even channel's.
    uint8_t local[8] = {};
    // The routine is always given 8 bytes for a channel command, whatever the caller's width, so
    // the value is widened into a local buffer that the routine can fill completely.
    if (valid_width(width)) store_value(local, 8, load_value(value, width));
    const int r = fw->cmd_proc(0, chip, wr_rdn, cmd, local, 8);
    const uint64_t both = load_value(local, 8);
    // If the chip returns 0x0000000700000005, an odd channel gets 5 and an even one gets 7. The
    // word is written back whatever r says, for sends too, so value must be writable and means
    // something only when r is 0.
    const uint64_t word = (channel & 1) != 0 ? (both & 0xFFFFFFFFu) : (both >> 32);
    if (valid_width(width)) store_value(value, width, word);
    return r;
}

int route_cmd_send(const cmd_card &card, const cmd_rules &rules, uint8_t chip, uint8_t cmd, void *value,
                   uint32_t width) {
    const route_kind route = route_of(card.fw);
    if (route == route_kind::no_firmware) return refuse_no_firmware(rules.send_name, cmd);
    if (int r = check_chip(rules, rules.send_name, chip, cmd); r != 0) return r;
    if (route == route_kind::firmware) {
        // check_chip has already refused channel 0, which leaves 0 free to tell firmware_call that
        // this is not a channel command. For a channel command the chip is derived from the
        // channel, and the channel itself goes along to select the half of the counter.
        const bool channel = is_channel_cmd(cmd);
        const uint8_t target = channel ? static_cast<uint8_t>(channel_to_chip(chip)) : chip;
        return firmware_call(card.fw, target, cmd, value, width, 1, channel ? chip : 0);
    }
    if (!valid_width(width)) return -22;
    // The offset for a non-zero sub_id is added before the channel is turned into a chip, so for
    // channel commands it shifts the channel number.
    uint32_t n = chip;
    if (card.sub_id != 0) n += kSubIdChipOffset;
    const uint32_t target = is_channel_cmd(cmd) ? channel_to_chip(n) : n;
    const uint32_t offset = slot_offset(target, cmd);
    if (!slot_usable(card, rules, rules.send_name, offset, true)) return -22;
    return mailbox_set(*card.window, offset, load_value(value, width), width);
}

int route_cmd_send_then_recv(const cmd_card &card, const cmd_rules &rules, uint8_t chip, uint8_t cmd, void *value,
                             uint32_t width, uint8_t send_value) {
    const route_kind route = route_of(card.fw);
    if (route == route_kind::no_firmware) return refuse_no_firmware(rules.recv_name, cmd);
    if (int r = check_chip(rules, rules.recv_name, chip, cmd); r != 0) return r;
    const bool channel = is_channel_cmd(cmd);
    if (route == route_kind::firmware) {
        // Reading a transceiver register (command 1, width 4) carries the address, not data: it
        // must not be written first.
        const uint8_t wr_rdn = (cmd == 1 && width == 4) ? 0 : (send_value != 0 ? 1 : 0);
        const uint8_t target = channel ? static_cast<uint8_t>(channel_to_chip(chip)) : chip;
        return firmware_call(card.fw, target, cmd, value, width, wr_rdn, channel ? chip : 0);
    }
    if (!valid_width(width)) return -22;
    uint32_t n = chip;
    // Here only numbers from 0 to 3 are shifted; 4 and above go through as given, unlike in
    // route_cmd_send.
    if (card.sub_id != 0 && n <= 3) n += kSubIdChipOffset;
    const uint32_t target = channel ? channel_to_chip(n) : n;
    const uint32_t offset = slot_offset(target, cmd);
    if (!slot_usable(card, rules, rules.recv_name, offset, send_value != 0)) return -22;
    uint32_t low = 0, high = 0;
    // value is loaded even when nothing is to be stored, so it must be readable for width bytes.
    // It is overwritten only after the mailbox has answered.
    const int r = mailbox_get(*card.window, offset, send_value != 0, load_value(value, width), &low, &high);
    if (r != 0) return r;
    // The parity is that of n after the shift, not of the caller's number. With low 5 and high 7,
    // a channel command with odd n returns 5, and any other command returns 0x700000005 before it
    // is cut to width.
    const uint64_t reply = channel ? uint64_t{(n & 1) != 0 ? low : high} : (uint64_t{high} << 32 | low);
    store_value(value, width, reply);
    return 0;
}

// The first three reads must succeed or the probe ends with -5. Later failures fall back to
// defaults or leave a sub-device out, so a result of 0 does not mean that every read worked.
int probe_card(probe_get_fn get, void *link, const probe_rules &rules, bool split_mode, probe_result *out) {
    using namespace tamlo::link_cmd;
    *out = probe_result{};
    uint32_t model = 0, state = 0, version = 0;
    if (get(link, kProbeChip, kCardModel, &model) != 0) {
        TLOG(LOG_ERROR, "%s Can't read acc card model.\n", rules.name);
        return -5;
    }
    if (get(link, kProbeChip, kPcieLinkState, &state) != 0) {
        TLOG(LOG_ERROR, "%s Can't read acc card link status.\n", rules.name);
        return -5;
    }
    if (get(link, kProbeChip, kCardFwVersion, &version) != 0) {
        TLOG(LOG_ERROR, "%s Can't read acc card version.\n", rules.name);
        return -5;
    }
    out->model = model;
    // A state of 0x00080003 reads as Gen3 with 8 lanes.
    const unsigned gen = state & 0xFFFF, lanes = state >> 16;
    const uint8_t level = rules.subdev_fail_level;
    auto too_many = [&](uint32_t channels) {
        if (rules.max_channels_per_subdev == 0 || channels <= rules.max_channels_per_subdev) return false;
        TLOG(LOG_ERROR, "[%s]A sub-device reports %u channels, at most %u are supported.\n", rules.name, channels,
             rules.max_channels_per_subdev);
        return true;
    };
    // Two channels make one chip, so 8 channels count as 4 chips. If the count cannot be read, one
    // sub-device with 2 chips is assumed and the probe still succeeds; only a count above the
    // limit makes it fail.
    auto one_subdev = [&](uint8_t fail_level) {
        uint32_t channels = 0;
        if (get(link, 0, kChannelCount, &channels) == 0) {
            if (too_many(channels)) return -5;
            out->nsubdev = 1;
            out->nchips = channels / 2;
        } else {
            TLOG(fail_level, "[%s]Can't read the num of channel from subdev1, using default[channel:4]\n", rules.name);
            out->nsubdev = 1;
            out->nchips = 2;
        }
        return 0;
    };
    if (model == 0) {
        TLOG(LOG_INFO, "PCIE Information: Integrated Card, Gen%u x%u %x\n", gen, lanes, version);
        return one_subdev(LOG_ERROR);
    }
    TLOG(LOG_INFO, "PCIE Information: Accelerator Card, FX%u Gen%u x%u %x\n", model, gen, lanes, version);
    uint32_t mask = 0;
    if (get(link, kProbeChip, kSubdevMask, &mask) != 0) {
        TLOG(level, "[%s]Can't read the mask of subdev, using default[subdev:1].\n", rules.name);
        mask = 1;
    }
    if (mask == 1) return one_subdev(level);
    if (mask == 3) {
        uint32_t c1 = 0;
        if (get(link, 0, kChannelCount, &c1) == 0) {
            if (too_many(c1)) return -5;
            out->nsubdev = 1;
            out->nchips = c1 / 2;
        } else {
            TLOG(level, "[%s]Can't read the num of channel from subdevice 1, Please check the connection of subdevice 1\n",
                 rules.name);
            c1 = 0;
        }
        // c1 is 0 when sub-device 1 did not answer, so the position is then worked out for zero
        // channels. It is set before the split-mode return, so callers get it even when sub-device
        // 2 is not asked.
        out->subdev2_chip = tamlo::second_subdev_first_chip_for_channels(c1);
        if (rules.skip_subdev2_in_split && split_mode) return 0;
        uint32_t c2 = 0;
        if (get(link, static_cast<uint8_t>(out->subdev2_chip), kChannelCount, &c2) == 0) {
            if (too_many(c2)) return -5;
            // Added to what sub-device 1 left: 4 and 8 channels give 2 sub-devices and 6 chips. If
            // only the second answers, the count is 1.
            out->nsubdev += 1;
            out->nchips += c2 / 2;
        } else {
            TLOG(level,
                 "[%s]Can't read the num of channel from subdevice 2, Please check the connection of subdevice 2.\n",
                 rules.name);
        }
        return 0;
    }
    // Any other mask, such as 0 or 2, ends here with only the model filled in. The result is still
    // 0, so callers must look at nsubdev to notice that there is nothing to use.
    TLOG(LOG_ERROR,
         "[%s]No device is connected to the accelerator card.\nIf there is only one sub-device, please connect to the "
         "No. 1 interface of the accelerator card;\nif there are two sub-devices, please connect to the No. 1 and No. "
         "2 interfaces of the accelerator card respectively.\n",
         rules.name);
    return 0;
}

// Returns 0 for every failure, so callers cannot tell an unreadable ID from one that is really 0;
// the log holds the reason.
uint32_t read_subsystem_id(int id) {
    char device[96];
    std::snprintf(device, sizeof device, "/sys/class/xdma/xdma%d_user/device", id);
    TLOG(LOG_VERBOSE, "PCIe device path: %s\n", device);
    auto &os = platform::get();
    std::string resolved;
    if (int r = os.real_path(device, &resolved); r != 0) {
        TLOG(LOG_ERROR, "realpath(%s) failed: %s\n", device, std::strerror(-r));
        return 0;
    }
    TLOG(LOG_VERBOSE, "Resolved path: %s\n", resolved.c_str());
    const std::string full = resolved + "/subsystem_device";
    if (full.size() > 4095) {
        TLOG(LOG_ERROR, "full_path truncated\n");
        return 0;
    }
    std::string text;
    if (int r = os.read_text(full.c_str(), &text); r != 0) {
        TLOG(LOG_ERROR, "Failed to open %s: %s\n", full.c_str(), std::strerror(-r));
        return 0;
    }
    if (text.empty()) {
        TLOG(LOG_ERROR, "Failed to read from %s\n", full.c_str());
        return 0;
    }
    // The first line, as a 64-byte line buffer holds it.
    std::string line = text.substr(0, std::min(text.find('\n'), size_t{63}));
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix decide: "0x10" gives 16, "10" gives 10 and "010" gives 8. errno is
    // cleared first because strtoul sets it on overflow but does not reset it on success. Text
    // after the digits is ignored.
    const unsigned long value = std::strtoul(line.c_str(), &end, 0);
    if (end == line.c_str() || errno != 0) {
        TLOG(LOG_ERROR, "Failed to parse hex from '%s'\n", line.c_str());
        return 0;
    }
    const auto sid = static_cast<uint32_t>(value);
    TLOG(LOG_DEBUG, "PCIe xdma%d Subsystem ID = 0x%04X (path=%s)\n", id, sid, full.c_str());
    return sid;
}

}  // namespace tamlo::pcie
