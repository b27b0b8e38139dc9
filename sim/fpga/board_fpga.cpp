/*
 * Builds the FPGA blocks of one board, maps them into a bus and connects them with callbacks. Both
 * boards get the five common blocks at different bases; the HVL3900 branch adds the clock chip,
 * clocking wizard, FIR capture and JESD204 parts. The callbacks hold raw pointers, so the blocks
 * must stay alive while any of them can still be called.
 */
#include "sim/fpga/board_fpga.h"

namespace sim {

BoardFpga make_board_fpga(Board board, VirtualClock *clock, BoardFpgaOptions options) {
    const bool q = board == Board::kQ730;
    BoardFpga f;
    f.board = board;
    f.bus = std::make_shared<Bus>(0x100000);
    f.spi_base = q ? 0x20000 : 0x00000;
    f.iic_base = q ? 0x30000 : 0x60000;
    f.gpio_base = q ? 0x10000 : 0x40000;
    f.sysmon_base = q ? 0x40000 : 0x70000;
    f.regs_base = q ? 0x00000 : 0x50000;
    AxiSpi::Config sc;
    sc.select_lines = q ? 4 : 3;
    sc.fifo_depth = options.spi_fifo_depth;
    if (!q) sc.model_word = 3900;
    sc.clock = clock;
    f.spi = std::make_shared<AxiSpi>(sc);
    f.iic = std::make_shared<AxiIic>(AxiIic::Config{options.iic_fifo_depth, clock});
    f.gpio = std::make_shared<AxiGpio>(clock);
    f.sysmon = std::make_shared<SysMon>(q ? 0 : 1);
    f.regs = std::make_shared<BoardRegisters>(board);
    f.bus->map(f.spi_base, f.spi);
    f.bus->map(f.iic_base, f.iic);
    f.bus->map(f.gpio_base, f.gpio);
    f.bus->map(f.sysmon_base, f.sysmon);
    f.bus->map(f.regs_base, f.regs);
    if (!q) {
        f.lmk = std::make_shared<Lmk04828>(clock);
        // Clock chip faults go to whatever handler the SPI block has at that moment, so one
        // installed later still works. The SPI block owns the chip, so a shared pointer back to it
        // would form a cycle.
        f.lmk->fault = [spi = f.spi.get()](const std::string &what) {
            if (spi->fault) spi->fault(what);
        };
        f.spi->attach(1, f.lmk);
        f.gpio->observe([lmk = f.lmk.get()](const AxiGpio::Edge &e) {
            if (e.pin == 5) lmk->request_pin(e.level);
        });
        f.clkwiz = std::make_shared<ClockWizard>(clock);
        f.bus->map(f.clkwiz_base, f.clkwiz);
        f.fir = std::make_shared<FirCapture>(*f.regs);
        // Created before the cores, which take a pointer to it.
        f.phy = std::make_shared<JesdPhy>(clock, 2, 1, 4);
        f.jesd_tx = std::make_shared<JesdCore>(clock, f.phy.get(), false);
        f.jesd_rx = std::make_shared<JesdCore>(clock, f.phy.get(), true);
        f.bus->map(0x10000, f.jesd_tx);
        f.bus->map(0x20000, f.phy);
        f.bus->map(0x30000, f.jesd_rx);
        f.regs->add_write_hook([phy = f.phy.get(), tx = f.jesd_tx.get(), rx = f.jesd_rx.get()](uint32_t off, uint32_t v) {
            // Any nonzero value holds the PHY and both cores in reset, and 0 releases them.
            if (off != 248) return;
            phy->jesd_reset(v != 0);
            tx->jesd_reset(v != 0);
            rx->jesd_reset(v != 0);
        });
        f.lmk->observe([tx = f.jesd_tx.get(), rx = f.jesd_rx.get()](const Lmk04828::Sysref &e) {
            tx->sysref(e);
            rx->sysref(e);
        });
    }
    return f;
}

void preset_warm(BoardFpga &f) {
    // Only the HVL3900 has a clock chip, so a Q730 is left unchanged.
    if (!f.lmk) return;
    f.lmk->preset_warm();
    f.phy->set_locked(true);
    f.jesd_tx->preset_up();
    f.jesd_rx->preset_up();
}

}  // namespace sim
