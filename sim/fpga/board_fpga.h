// Either board's FPGA blocks, mapped into one bus at the board's offsets: SPI, I2C, GPIO,
// system monitor and board registers. Blocks of later models (JESD204 cores, transceiver PHY,
// clocking wizard) are mapped by their own helpers into the same bus.
// The Q730 SPI controller has four select lines (AD9361, AD5683, ADF4002, one unused), the
// HVL3900's three (its block also answers the model code word at offset 0); the HVL3900 layout
// carries the clock chip, wired to the SPI line and the GPIO request pin.
#pragma once

#include <memory>

#include "sim/chips/lmk04828/lmk04828_model.h"
#include "sim/core/bus.h"
#include "sim/fpga/axi_gpio.h"
#include "sim/fpga/axi_iic.h"
#include "sim/fpga/axi_spi.h"
#include "sim/fpga/board_registers.h"
#include "sim/fpga/clock_wizard_model.h"
#include "sim/fpga/fir_capture.h"
#include "sim/fpga/jesd_core_model.h"
#include "sim/fpga/jesd_phy_model.h"
#include "sim/fpga/sysmon.h"

namespace sim {

struct BoardFpga {
    Board board;
    std::shared_ptr<Bus> bus;
    std::shared_ptr<AxiSpi> spi;
    std::shared_ptr<AxiIic> iic;
    std::shared_ptr<AxiGpio> gpio;
    std::shared_ptr<SysMon> sysmon;
    std::shared_ptr<BoardRegisters> regs;
    // HVL3900 only: the clock chip on select line 1, its request pin on GPIO pin 5.
    std::shared_ptr<Lmk04828> lmk;
    std::shared_ptr<ClockWizard> clkwiz;   // at 0x80000
    std::shared_ptr<FirCapture> fir;       // on the board registers
    uint32_t clkwiz_base = 0x80000;
    // The JESD204 cores (transmit 0x10000, receive 0x30000) and their PHY (0x20000), held in
    // reset by board register 248 and hearing the clock chip's SYSREF.
    std::shared_ptr<JesdPhy> phy;
    std::shared_ptr<JesdCore> jesd_tx, jesd_rx;
    uint32_t spi_base, iic_base, gpio_base, sysmon_base, regs_base;
};

struct BoardFpgaOptions {
    size_t spi_fifo_depth = 16;
    size_t iic_fifo_depth = 16;
};

// `clock` times the GPIO record, the bus held busy and any SPI byte time.
BoardFpga make_board_fpga(Board board, VirtualClock *clock, BoardFpgaOptions options = {});

// An HVL3900 board as a previous bring-up left it: clock list in, PLL2 locked, links up.
void preset_warm(BoardFpga &fpga);

}  // namespace sim
