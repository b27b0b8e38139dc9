// The receive state of a link and the command sequence that changes its receive channel mask:
// channels off (command 43 value 0), a settling wait, the frame length (command 44), channels on
// (command 43 with the mask cut to the sub-device), and the same pair on the second sub-device.
//
// Every link keeps one rx_state in its private handle (in place of its own stored mask,
// num_of_port and frame length) and attaches it to its transport_handle at start, so that the
// capture calls can read the frame length the link works with. The commands go through the
// handle's ops.cmd_send, so they take the link's command lock exactly as any other command.
//
// What differs per link is an rx_mask_config field: the settling wait (2 s PCIe, 1 s SFP, the
// USB 3 FIFO drain through a callback), the width of the enabling command 43 (USB 3: 1 byte),
// the bits the stored mask keeps (USB 3: the low 8), and the sub-device layout.
#pragma once

#include <cstdint>

struct transport_handle;

namespace tamlo::rxmask {

struct rx_state {
    uint32_t mask = 0;                 // receive mask of the last completed change sequence; 0 after start
    uint32_t num_of_port = 0;          // channels among mask bits 0-15 of the last request
    uint32_t frame_in_force = 0;       // frame length the last change sequence sent (0: none sent)
    uint32_t nsamples_recv_frame = 0;  // the link's receive frame length (the hugepage link may raise it)
};

struct rx_mask_config {
    const char *name = "";          // the operation's name, for "%s" in the messages
    uint32_t nchips = 0;            // channel pairs over all sub-devices
    uint32_t nsubdev = 1;
    uint8_t subdev2_chip = 2;       // first chip of the second sub-device (second_subdev_first_chip)
    bool split_mode = false;        // one sub-device per handle: no second sub-device step
    uint32_t settle_ms = 2000;      // wait after the channels are off (SFP 1000)
    // Replaces the wait when set (USB 3: drain, sleep 1 s, drain).
    void (*settle)(transport_handle *th, void *ctx) = nullptr;
    void *settle_ctx = nullptr;
    uint32_t enable_width = 4;      // value width of the enabling command 43 (USB 3: 1); "off" is always 4
    uint32_t stored_bits = 0xFFFFFFFFu;  // bits of the mask that are stored and compared (USB 3: 0xFF)
    uint8_t change_log_level = 3;   // level of the "change to" line (INFO; the hugepage raw receive: DEBUG)
};

// Results of rx_prepare besides 0 (go on and read) and the negative errors.
constexpr int kRxEmpty = 1;     // n is 0: return 0, nothing sent or read
constexpr int kRxMaskZero = 2;  // no channel among bits 0-15: the link runs its mask-0 handling

// Channel limit of one sub-device: 0xFF when nchips / nsubdev is 4, 0xFFFF when it is 8, else 0xF.
// nsubdev 0 counts as 1 (callers refuse it first).
uint32_t channel_limit(uint32_t nchips, uint32_t nsubdev);

// "%s: the frame length %d != N*%d(N: 1,2,3,4 ...)\n" (ERROR) and -22 when n is above the frame
// and not a multiple of it (or the frame is 0); otherwise 0.
int check_frame_multiple(const char *name, uint32_t n, uint32_t frame);

// Under an unchanged mask the device still sends packets of the frame length in force: a request
// whose frame value differs is refused with the frame-length line and -22. 0 otherwise, and also
// when no sequence has sent a frame length yet.
int check_frame_in_force(const char *name, const rx_state &st, uint32_t n, uint32_t frame_value);

// The change sequence, run when `mask` differs from the stored one. `frame_value` is what command
// 44 sends (min(frame, n); the XDMA raw receive: the frame itself; the hugepage link its own rule).
// Sets num_of_port, logs "%s: Rx channel 0x%x change to 0x%x\n" (at change_log_level), then the commands. On
// success stores the mask (masked by stored_bits) and the frame in force; on a failed command logs
// "%s Enable rx channel failed\n" (-5) or "%s Set rx frame length failed\n" (-22) and leaves the
// stored mask as it was. nsubdev 0 is refused with -19 before any command.
int change_mask(transport_handle *th, rx_state &st, const rx_mask_config &cfg, uint32_t mask, uint32_t frame_value);

// The front of every multi-channel receive, in this order:
//   n 0 -> kRxEmpty; no channel among bits 0-15 -> kRxMaskZero; nsubdev 0 -> -19 (logged);
//   frame-multiple test (every call) -> -22; a changed mask -> change_mask; an unchanged mask ->
//   check_frame_in_force -> -22. Returns 0 when the link may read.
// `frame` is the link's frame length, `frame_value` as for change_mask.
int rx_prepare(transport_handle *th, rx_state &st, const rx_mask_config &cfg, uint32_t n, uint32_t mask,
               uint32_t frame, uint32_t frame_value);

// Command 43 value 0 (width 4) to chip 0 and, when `second`, to `second_chip`; the stored mask
// becomes 0 in any case, so the next receive runs the whole change sequence. A failed command logs
// "%s Enable rx channel failed\n" (ERROR) and gives -5 (the remaining command is still sent).
int channels_off(transport_handle *th, rx_state &st, const char *name, bool second, uint8_t second_chip);

// Sends one command of width 4 or 1 with a value through th->ops.cmd_send.
int send_value(transport_handle *th, uint8_t chip, uint8_t cmd, uint32_t value, uint32_t width);

// The link's rx_state, for readers above the link (the capture calls): attach at start, detach at
// end (before the state's memory goes). attached_frame gives the state's nsamples_recv_frame, or 0
// for a handle whose link attached none. Safe from any thread.
void attach(const transport_handle *th, const rx_state *st);
void detach(const transport_handle *th);
uint32_t attached_frame(const transport_handle *th);

}  // namespace tamlo::rxmask
