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
    }
    return f;
}

}  // namespace sim
