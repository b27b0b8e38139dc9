// Driver of the FPGA's SPI master, polled, through the register window.
#pragma once

#include <cstdint>

#include "firmware/fpga/ip_config.h"

namespace tamlo::fpga {

// Registers, as offsets from the block (nothing below 0x1C is the controller's).
namespace spi_reg {
constexpr uint32_t kGlobalIntrEnable = 0x1C;
constexpr uint32_t kIntrStatus = 0x20;
constexpr uint32_t kIntrEnable = 0x28;
constexpr uint32_t kSoftReset = 0x40;
constexpr uint32_t kControl = 0x60;
constexpr uint32_t kStatus = 0x64;
constexpr uint32_t kTxData = 0x68;
constexpr uint32_t kRxData = 0x6C;
constexpr uint32_t kSlaveSelect = 0x70;
}  // namespace spi_reg

namespace spi_ctl {
constexpr uint32_t kLoopback = 0x01;
constexpr uint32_t kEnable = 0x02;
constexpr uint32_t kMaster = 0x04;
constexpr uint32_t kClockPolarity = 0x08;  // idle high
constexpr uint32_t kClockPhase = 0x10;
constexpr uint32_t kTxFifoReset = 0x20;
constexpr uint32_t kRxFifoReset = 0x40;
constexpr uint32_t kManualSlaveSelect = 0x80;
constexpr uint32_t kInhibit = 0x100;  // master transaction inhibit
// The bits the options own.
constexpr uint32_t kOptionBits = kLoopback | kMaster | kClockPolarity | kClockPhase | kManualSlaveSelect;
}  // namespace spi_ctl

namespace spi_sts {
constexpr uint32_t kRxEmpty = 0x01;
constexpr uint32_t kTxEmpty = 0x04;
constexpr uint32_t kTxFull = 0x08;
}  // namespace spi_sts

constexpr uint32_t kSpiIntrTxEmpty = 0x04;
constexpr uint32_t kSpiIntrEnableAll = 0x202B;
constexpr uint32_t kSpiGlobalIntrOn = 0x80000000;
constexpr uint32_t kSpiResetKey = 0x0A;

// Options of XSpi_SetOptions.
constexpr uint32_t kSpiOptMaster = 0x01;
constexpr uint32_t kSpiOptClockActiveLow = 0x02;
constexpr uint32_t kSpiOptClockPhase = 0x04;
constexpr uint32_t kSpiOptLoopback = 0x08;
constexpr uint32_t kSpiOptManualSlaveSelect = 0x10;

}  // namespace tamlo::fpga

using XSpi_StatusHandler = void (*)(void *ref, uint32_t event, unsigned byte_count);

struct XSpi_Stats {
    uint32_t ModeFaults;
    uint32_t XmitUnderruns;
    uint32_t RecvOverruns;
    uint32_t SlaveModeFaults;
    uint32_t BytesTransferred;
    uint32_t NumInterrupts;
};

struct XSpi {
    XSpi_Stats Stats;
    uint32_t BaseAddr;
    uint32_t IsReady;
    uint32_t IsStarted;
    int HasFifos;
    uint32_t SlaveOnly;
    uint8_t NumSlaveBits;
    uint8_t DataWidth;
    uint8_t SpiMode;
    uint32_t SlaveSelectMask;
    uint32_t SlaveSelectReg;
    uint8_t *SendBufferPtr;
    uint8_t *RecvBufferPtr;
    unsigned RequestedBytes;
    unsigned RemainingBytes;
    int IsBusy;
    XSpi_StatusHandler StatusHandler;
    void *StatusRef;
};

const XSpi_Config *XSpi_LookupConfig(uint16_t device_id);
int XSpi_Initialize(XSpi *instance, uint16_t device_id);
int XSpi_CfgInitialize(XSpi *instance, const XSpi_Config *config, uint32_t base);
int XSpi_SetOptions(XSpi *instance, uint32_t options);
int XSpi_Start(XSpi *instance);
int XSpi_Stop(XSpi *instance);
int XSpi_SetSlaveSelect(XSpi *instance, uint32_t slave_mask);
// Full duplex, polled: `recv` may be null; may be the same buffer as `send`. 1 when the
// controller stops answering (logged, the transaction abandoned and the FIFOs flushed).
int XSpi_Transfer(XSpi *instance, uint8_t *send, uint8_t *recv, unsigned byte_count);
void XSpi_Abort(XSpi *instance);
void XSpi_Reset(XSpi *instance);
