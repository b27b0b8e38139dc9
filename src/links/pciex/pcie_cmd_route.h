// The two command routes of the PCIe links (XDMA and hugepage rings) and their card probe:
//   - the register mailbox: 8 bytes per (chip, command) at chip * 4096 + command * 8 in the user
//     window; a set stores the two words, a get rings the doorbell at offset 0 under the process
//     lock and polls it every millisecond for up to 30 s;
//   - the firmware route of the two firmware-driven boards: under the process lock, switch the
//     window and board context to this card, then call the board's command processor.
// What differs between the links is a cmd_rules field.
#pragma once

#include <cstdint>

#include "firmware/firm_context.h"
#include "firmware/window.h"

namespace tamlo::pcie {

constexpr uint32_t kDoorbellOffset = 0;
constexpr uint32_t kChipPageBytes = 4096;
constexpr uint32_t kSlotBytes = 8;
constexpr uint32_t kDoorbellDone = 1;
constexpr uint64_t kMailboxTimeoutNs = 30'000'000'000ULL;
constexpr uint32_t kMailboxPollMs = 1;
constexpr uint32_t kMailboxSettleUs = 200;
constexpr uint32_t kSubIdChipOffset = 2;   // sub_id non-zero: the second sub-device's chips
constexpr uint32_t kHighestChip = 8;       // chip 8 is the card itself
constexpr uint8_t kMaxEventChannel = 16;   // commands 29-34 address channels 1-16

// One card as its command routes see it.
struct cmd_card {
    firmware::RegisterWindow *window = nullptr;  // the user register window (the mailbox)
    firm_context *fw = nullptr;                  // the card's firmware context (may be null: mailbox)
    uint32_t sub_id = 0;
};

// The differences between the links.
struct cmd_rules {
    const char *send_name = "";          // function names in log lines
    const char *recv_name = "";
    bool refuse_chip_above_8 = true;     // XDMA: chips above 8 (commands 29-34 aside) are refused
    // XDMA: commands 29-34 on a channel above 16 are refused; the hugepage link lets them through
    // to its slot checks (channel 0 is refused on both).
    bool refuse_channel_above_16 = true;
    // Further mailbox slots a link refuses (hugepage: its ring registers). Called with the slot's
    // byte offset after the sub_id step and whether the access stores into the slot; true refuses
    // with -22. nullptr: none.
    bool (*slot_refused)(const void *link, uint32_t offset, bool stores) = nullptr;
    const void *link = nullptr;
};

enum class route_kind {
    mailbox,      // no host-side firmware
    firmware,     // model 730 or 3900 with its command processor
    no_firmware,  // model 730 or 3900 whose bring-up failed: every command -19
};
route_kind route_of(const firm_context *fw);

// Commands 29-34 carry a 1-based channel instead of a chip.
constexpr bool is_channel_cmd(uint8_t cmd) { return cmd >= 29 && cmd <= 34; }
// Channel c -> chip ((c + 1) >> 1) - 1.
constexpr uint32_t channel_to_chip(uint32_t channel) { return ((channel + 1) >> 1) - 1; }
constexpr uint32_t slot_offset(uint32_t chip, uint8_t cmd) { return chip * kChipPageBytes + uint32_t{cmd} * kSlotBytes; }

// The value at its width (1, 2, 4 or 8 bytes, little-endian), zero-extended; and the reverse.
bool valid_width(uint32_t width);
uint64_t load_value(const void *value, uint32_t width);
void store_value(void *value, uint32_t width, uint64_t v);

// The two entry points, for the links' cmd_send and cmd_send_then_recv slots.
int route_cmd_send(const cmd_card &card, const cmd_rules &rules, uint8_t chip, uint8_t cmd, void *value,
                   uint32_t width);
int route_cmd_send_then_recv(const cmd_card &card, const cmd_rules &rules, uint8_t chip, uint8_t cmd, void *value,
                             uint32_t width, uint8_t send_value);

// ---- The pieces, for a link that composes its own route ----

// Mailbox set: the value into the slot's two words, no lock, no doorbell. -22 for a bad width or
// a slot outside the window.
int mailbox_set(firmware::RegisterWindow &window, uint32_t offset, uint64_t value, uint32_t width);
// Mailbox get under the process lock: optional store, doorbell, poll (1 ms, at most 30 s: -110,
// nothing returned), 200 us, then the two words. -22 for a slot outside the window.
int mailbox_get(firmware::RegisterWindow &window, uint32_t offset, bool store, uint64_t value, uint32_t *low,
                uint32_t *high);
// One firmware command under the process lock (switch, then the processor), with the chip
// already converted. Commands 29-34 go through a local 8-byte value and come back as the channel's
// own word (`channel` odd: low, even: high). -19 without a processor.
int firmware_call(firm_context *fw, uint8_t chip, uint8_t cmd, void *value, uint32_t width, uint8_t wr_rdn,
                  uint32_t channel);

// ---- Probe ----

// A 4-byte get through the link's own cmd_send_then_recv.
using probe_get_fn = int (*)(void *link, uint8_t chip, uint8_t cmd, uint32_t *value);

struct probe_rules {
    const char *name = "";                 // fills "%s" / "[%s]" of the probe's lines
    uint8_t subdev_fail_level = 4;         // level of the accelerator card's sub-device lines (XDMA DEBUG)
    bool skip_subdev2_in_split = false;    // hugepage: no read of the second sub-device in split mode
    uint32_t max_channels_per_subdev = 0;  // a larger command-103 reply fails the probe (-5); 0: no limit
};

struct probe_result {
    uint32_t nchips = 4;
    uint32_t nsubdev = 0;
    uint32_t subdev2_chip = 0;
    uint32_t model = 0;
};

// Commands 128, 130, 131 (and 129, 103 as the model needs) on the card. 0, or -5 when one of the
// first three fails. `out` holds what was found.
int probe_card(probe_get_fn get, void *link, const probe_rules &rules, bool split_mode, probe_result *out);

// The PCI subsystem id of XDMA device `id` from sysfs; 0 on any failure (logged).
uint32_t read_subsystem_id(int id);

}  // namespace tamlo::pcie
