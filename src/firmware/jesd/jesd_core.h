// The FPGA's JESD204B cores: link records, register access, set-up, status and the receive
// buffer registers.
#pragma once

#include <cstdint>

// One link's core.
struct jesd_core {
    uint32_t base_address;  // window offset
    uint8_t rx;             // 1 for the receive core
    uint8_t scrambling;
    uint8_t octets_per_frame;       // F
    uint8_t frames_per_multiframe;  // K
    uint8_t subclass;
    uint8_t sysref_delay;
};

struct jesd_phy_record {
    uint32_t base_address;
};

// Both links of the board and the PHY they share.
struct jesd_array {
    jesd_core tx_jesd;
    jesd_core rx_jesd;
    jesd_phy_record jesd_phy0_addr;
    uint32_t jesd_rst_addr;  // board register index: 4 x index holds the JESD logic in reset
};

// The last buffer-adjust values read for receive lanes 0-3; all 0 before the first bring-up.
struct jesd_lane_adjust {
    uint32_t lane[4];
};

namespace tamlo::jesd {
namespace core_reg {
constexpr uint32_t kVersion = 0x00;
constexpr uint32_t kReset = 0x04;  // bit 0 reads 1 while the reset runs
constexpr uint32_t kIla = 0x08;
constexpr uint32_t kScrambling = 0x0C;
constexpr uint32_t kSysref = 0x10;
constexpr uint32_t kErrors = 0x1C;  // receive core only
constexpr uint32_t kOctetsPerFrame = 0x20;
constexpr uint32_t kFramesPerMultiframe = 0x24;
constexpr uint32_t kSubclass = 0x2C;
constexpr uint32_t kRxBufferDelay = 0x30;
constexpr uint32_t kSyncStatus = 0x38;  // bit 0 SYNC, bit 16 SYSREF captured
constexpr uint32_t kLaneBufferAdjust = 0x830;  // + 64 x lane
}  // namespace core_reg
constexpr uint32_t kSyncBit = 0x1;
constexpr uint32_t kSysrefCapturedBit = 0x10000;
constexpr unsigned kStatusPolls = 101;
}  // namespace tamlo::jesd

int jesd_read(const jesd_core *core, uint32_t offset, uint32_t *value);
int jesd_write(const jesd_core *core, uint32_t offset, uint32_t value);
int jesd_setup(const jesd_core *core);
// 0 when the link is out of reset, has SYSREF (subclass 1+) and SYNC, and (receive core) shows no
// error bit; else -1. Every poll pauses 1 ms first, at most 101 per condition.
int jesd_status(const jesd_core *core);
uint32_t jesd_read_buffer_adjust(const jesd_core *core, uint32_t lane);
int jesd_read_rx_buffer_delay(const jesd_core *core, uint8_t *delay);
// The value read back after the write.
uint32_t jesd_write_rx_buffer_delay(const jesd_core *core, uint8_t delay);
