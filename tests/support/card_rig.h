// A simulated card with its board: the board model (Q730 or HVL3900) and the PCIe link card
// (XDMA or hugepage rings) that takes the board's bus as its user window, installed on the
// platform as card `id` (pciex:<id> or pcies:<id>).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/boards/q730/q730_board.h"
#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"
#include "sim/links/xdma/xdma_card.h"

namespace tamlo::test {

enum class CardLink { kXdma, kHugepage };

struct CardRigOptions {
    int id = 0;
    // The board as an open finds a card in service: the Q730's transceiver settles at once and
    // its EEPROM holds 1482 mV; the HVL3900 runs as a full start at 245.76 MHz left it (the open
    // takes the warm path). false: the board as it powers up.
    bool preset = true;
    // Given to the board for its lock records (e.g. process_lock_held); empty: no records.
    std::function<bool()> lock_probe = nullptr;
    // A board fault prints and aborts (the board's default) instead of going to `faults`.
    bool abort_on_fault = false;
};

// What every card rig has, whichever the board.
struct CardRigBase {
    CardRigBase() = default;
    CardRigBase(const CardRigBase &) = delete;
    CardRigBase &operator=(const CardRigBase &) = delete;
    virtual ~CardRigBase() = default;

    // Accesses of the board's blocks the lock probe answered false at.
    virtual size_t unlocked_accesses() const = 0;
    int live_mappings() const { return xdma ? xdma->live_mappings() : hugepage->live_mappings(); }

    std::unique_ptr<sim::xdma::XdmaCard> xdma;  // one of the two, by the link
    std::unique_ptr<sim::hugepage::HugepageCard> hugepage;
    std::vector<std::string> faults;  // the board's
};

template <class Board>
struct CardRig : CardRigBase {
    CardRig(sim::SimPlatform &platform, CardLink link, CardRigOptions options = {});
    ~CardRig() override;  // the card goes first: the board's bus is its window
    size_t unlocked_accesses() const override;

    std::unique_ptr<Board> board;
};

extern template struct CardRig<sim::Q730Board>;
extern template struct CardRig<sim::Hvl3900Board>;
using Q730CardRig = CardRig<sim::Q730Board>;
using Hvl3900CardRig = CardRig<sim::Hvl3900Board>;

}  // namespace tamlo::test
