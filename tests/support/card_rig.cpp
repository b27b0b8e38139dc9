/*
 * Builds a simulated card in two steps: the board model first, then a link card that takes the
 * board's bus as its window. BoardKind holds what differs between the boards, so one constructor
 * body serves both, instantiated at the end. Fault handler, preset and lock probe are in place
 * before the link card exists, and destruction runs the other way round.
 */
#include "support/card_rig.h"

#include <algorithm>
#include <cstdint>

namespace tamlo::test {
namespace {

using FaultHandler = std::function<void(const std::string &)>;

template <class Board>
struct BoardKind;

template <>
struct BoardKind<sim::Q730Board> {
    static constexpr uint16_t kModelCode = 730;
    static std::unique_ptr<sim::Q730Board> make(sim::SimPlatform &p) {
        return std::make_unique<sim::Q730Board>(p.clock());
    }
    static void on_fault(sim::Q730Board &b, FaultHandler h) { b.set_fault_handler(std::move(h)); }
    static void preset(sim::Q730Board &b) {
        b.ad9361().settle_at_once();
        b.set_eeprom_mv(1482);
    }
    static size_t unlocked(const sim::Q730Board &b) { return b.accesses_unlocked(); }
};

template <>
struct BoardKind<sim::Hvl3900Board> {
    static constexpr uint16_t kModelCode = 3900;
    static std::unique_ptr<sim::Hvl3900Board> make(sim::SimPlatform &p) {
        return std::make_unique<sim::Hvl3900Board>(&p.clock());
    }
    static void on_fault(sim::Hvl3900Board &b, FaultHandler h) { b.bus()->set_fault_handler(std::move(h)); }
    static void preset(sim::Hvl3900Board &b) { b.preset_running(245760000); }
    // The record has one entry per probe answer; false means the lock was not held.
    static size_t unlocked(const sim::Hvl3900Board &b) {
        const auto &r = b.probe_record();
        return static_cast<size_t>(std::count(r.begin(), r.end(), false));
    }
};

}  // namespace

template <class Board>
CardRig<Board>::CardRig(sim::SimPlatform &platform, CardLink link, CardRigOptions options) {
    using Kind = BoardKind<Board>;
    board = Kind::make(platform);
    if (!options.abort_on_fault) Kind::on_fault(*board, [this](const std::string &f) { faults.push_back(f); });
    if (options.preset) Kind::preset(*board);
    if (options.lock_probe) board->set_lock_probe(std::move(options.lock_probe));
    if (link == CardLink::kHugepage) {
        sim::hugepage::CardConfig c;
        c.id = options.id;
        c.subsystem_id = 6;
        c.model_code = Kind::kModelCode;
        c.board_bus = board->bus();
        hugepage = std::make_unique<sim::hugepage::HugepageCard>(platform, c);
    } else {
        sim::xdma::CardConfig c;
        c.id = options.id;
        c.subsystem_id = 6;
        c.model_code = Kind::kModelCode;
        c.board_bus = board->bus();
        // The callbacks keep a plain pointer to the board, which stays valid because the
        // destructor drops the card before the board.
        Board *b = board.get();
        c.board_rx_mask = [b] { return b->rx_mask(); };
        c.board_rx_frame = [b] { return b->rx_frame(); };
        xdma = std::make_unique<sim::xdma::XdmaCard>(platform, c);
    }
}

template <class Board>
CardRig<Board>::~CardRig() {
    // Derived members are destroyed before base members, so without these resets the board would
    // go while a card in the base still referred to its bus.
    xdma.reset();
    hugepage.reset();
}

template <class Board>
size_t CardRig<Board>::unlocked_accesses() const {
    return BoardKind<Board>::unlocked(*board);
}

template struct CardRig<sim::Q730Board>;
template struct CardRig<sim::Hvl3900Board>;

}  // namespace tamlo::test
