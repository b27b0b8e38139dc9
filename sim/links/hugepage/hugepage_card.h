// A simulated hugepage-ring card on the simulated platform: "/dev/xdma%d_user" (the 1 MiB user
// window: the command mailbox and, in chip 8's page, the two ring-register banks),
// "/dev/xdma%d_control" (engine control words, recorded), the huge-page file
// "/dev/hugepages/hugepage_buf%d" backed by 1 GiB of ordinary memory at made-up physical
// addresses, the per-device lock files, the hugetlbfs mount, the sysfs subsystem id and the
// PCI function reset file.
//
// Shortcuts:
//   - the mailbox answers a doorbell `reply_delay_ns` of virtual time after it is rung, from a
//     table keyed by (chip, command); without an entry the slot's stored value reads back;
//   - transmit: the first doorbell word of a slot (bytes non-zero) makes the card take that many
//     bytes from the slot at once (through the transmit address it was told) and report the slot
//     as its position; the second word only announces the next slot; a word with no bytes (start,
//     re-arm) is not a slot. A stalled ring reports the slot the host wants to fill as its
//     position, so the host waits;
//   - receive: slots the test queued are written, in order and once they are due, whenever the
//     host reads the receive position, as long as the ring is not full (the next slot to fill is
//     not the one the host emptied last); the position read is the next slot the card fills;
//   - writing the ring sizes (R + 0x28, R + 0x30) arms a bank: positions back to their start; a
//     set of command 23 with value 0 re-arms the receive ring of the bank of its chip (chips
//     below 2: bank 0, others bank 1), as the card firmware does;
//   - an address the host gives that is not inside the simulated huge page is a fault.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/sim_platform.h"

namespace sim::hugepage {

constexpr uint64_t kHugepageBytes = uint64_t{1} << 30;
constexpr uint64_t kSlotBytes = uint64_t{1} << 20;
constexpr uint64_t kDefaultPhysBase = uint64_t{0x2} << 32;  // 8 GiB, 1 GiB aligned

enum class phys_fault {
    none,
    zero,           // pagemap gives 0 (no privilege)
    split,          // the second half lies elsewhere in physical memory
};

struct CardConfig {
    int id = 0;
    uint32_t subsystem_id = 5;
    uint16_t model_code = 0;                 // the word at offset 0 at power-up
    uint32_t model = 0;                      // command 128 (0: integrated card)
    uint32_t link_state = (8u << 16) | 3;    // command 130: lanes << 16 | generation
    uint32_t version = 0x20250101;           // command 131
    uint32_t subdev_mask = 1;                // command 129
    std::vector<uint32_t> channels = {4, 4}; // command 103 per sub-device (the second: split sub-device 1)
    uint32_t subdev2_chip = 2;               // where the second sub-device answers command 103
    uint64_t timestamp = 123456;             // command 28
    uint32_t tx_cyclic = 0;                  // command 24
    uint64_t reply_delay_ns = 20'000;
    // A simulated board (subsystem id 6): its bus is the user window, no mailbox answers, and the
    // ring-register banks are mapped onto it at 0x8000 and 0x8080.
    std::shared_ptr<Bus> board_bus;
    uint64_t phys_base = kDefaultPhysBase;
    phys_fault phys = phys_fault::none;
    uint64_t hugetlbfs_page = kHugepageBytes;  // block size of /dev/hugepages
    bool hugetlbfs_mounted = true;             // /proc/self/mounts shows it
    uint16_t pci_domain = 0, pci_bus = 0x3b;
    uint8_t pci_dev = 0, pci_func = 0;
    bool info_ioctl_fails = false;
};

struct TxSlot {
    uint32_t slot;
    uint32_t word;                // the first doorbell word
    uint32_t next_word = 0;       // the second doorbell word (0 until it came)
    std::vector<uint8_t> bytes;   // what the slot held
};

class HugepageCard {
public:
    HugepageCard(SimPlatform &platform, CardConfig config);
    ~HugepageCard();
    HugepageCard(const HugepageCard &) = delete;
    HugepageCard &operator=(const HugepageCard &) = delete;

    const CardConfig &config() const;
    std::shared_ptr<Bus> bus();  // the user window's traffic
    uint8_t *memory();           // the huge page
    uint64_t phys_base() const;

    // ---- Mailbox ----
    void set_reply(uint32_t chip, uint8_t cmd, uint64_t value);
    void set_silent_for(uint32_t chip, uint8_t cmd);  // this slot's doorbell stays unanswered
    uint64_t slot(uint32_t chip, uint8_t cmd) const;
    std::vector<uint32_t> doorbells() const;

    // ---- Rings (bank 0 or 1) ----
    // An empty `bytes` delivers a slot whose contents were written into the huge page in place.
    void queue_rx_slot(std::vector<uint8_t> bytes, int bank = 0, uint64_t due_in_ns = 0);
    size_t rx_queued(int bank = 0) const;
    void set_tx_stalled(bool stalled, int bank = 0);
    void hold_tx_until(uint64_t virtual_ns, int bank = 0);  // stalled until the clock reaches this
    std::vector<TxSlot> tx_slots(int bank = 0) const;
    void set_keep_tx_bytes(bool keep);  // default true; off: slots are taken but not copied
    void clear_tx(int bank = 0);
    uint32_t rx_position(int bank = 0) const;
    uint32_t host_emptied(int bank = 0) const;
    uint32_t arms(int bank = 0) const;  // times the bank was armed

    // ---- Engines, files, faults ----
    std::vector<BusAccess> control_writes() const;
    std::string lock_file_text(uint32_t id, uint32_t half) const;
    int lock_file_open_flags(uint32_t id, uint32_t half) const;
    int live_mappings() const;  // user window, control and huge-page mappings alive
    std::string reset_path() const;
    std::vector<std::string> faults() const;

    struct State;

private:
    SimPlatform &platform_;
    std::shared_ptr<State> state_;
    std::shared_ptr<Bus> bus_;
    std::vector<std::string> paths_;
};

}  // namespace sim::hugepage
