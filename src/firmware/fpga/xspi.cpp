/*
 * Runs a SPI master by polling, moving data through the controller's FIFOs in bursts. An instance
 * is initialized, given options, started and pointed at a slave before XSpi_Transfer will exchange
 * bytes. The transfer fills the transmit FIFO, lets the clock run until it is empty, holds the
 * clock while it drains the receive FIFO, and repeats until enough bytes have come back. IsStarted
 * and IsBusy in the instance gate the calls, and the inhibit bit in the control register holds the
 * clock between bursts.
 */
#include "firmware/fpga/xspi.h"

#include <bit>

#include "common/log.h"
#include "firmware/fpga/poll.h"
#include "firmware/window.h"

using namespace tamlo::fpga;

namespace {

uint32_t rd(const XSpi *s, uint32_t reg) { return callback_reg_recv(s->BaseAddr + reg); }
void wr(const XSpi *s, uint32_t reg, uint32_t v) { callback_reg_send(s->BaseAddr + reg, v); }
void set_control(const XSpi *s, uint32_t bits) { wr(s, spi_reg::kControl, rd(s, spi_reg::kControl) | bits); }
void clear_control(const XSpi *s, uint32_t bits) { wr(s, spi_reg::kControl, rd(s, spi_reg::kControl) & ~bits); }

// Default handler, so that StatusHandler is never left null by initialization.
void status_stub(void *, uint32_t, unsigned) {}

// Gives 0 for a controller without FIFOs, so OR-ing the result into the control register then
// changes nothing.
uint32_t fifo_resets(const XSpi *s) { return s->HasFifos ? spi_ctl::kTxFifoReset | spi_ctl::kRxFifoReset : 0; }

// Queues send bytes while the transmit FIFO takes them (status first, then the count).
void fill_tx(XSpi *s) {
    // Stops at a full FIFO or at the last byte; what is left in RemainingBytes tells XSpi_Transfer
    // whether another burst is due.
    while ((rd(s, spi_reg::kStatus) & spi_sts::kTxFull) == 0 && s->RemainingBytes > 0) {
        wr(s, spi_reg::kTxData, *s->SendBufferPtr);
        ++s->SendBufferPtr;
        --s->RemainingBytes;
    }
}

}  // namespace

const XSpi_Config *XSpi_LookupConfig(uint16_t device_id) { return lookup_row(XSpi_ConfigTable, device_id); }

int XSpi_Initialize(XSpi *instance, uint16_t device_id) {
    const XSpi_Config *cfg = XSpi_LookupConfig(device_id);
    if (cfg == nullptr) return kStDeviceNotFound;
    return XSpi_CfgInitialize(instance, cfg, cfg->BaseAddress);
}

int XSpi_CfgInitialize(XSpi *instance, const XSpi_Config *config, uint32_t base) {
    // IsStarted is read before anything is written, so the caller must pass an instance that is
    // zeroed or was set up before. A running one has to go through XSpi_Stop first.
    if (instance->IsStarted == kComponentStarted) return kStDeviceStarted;
    instance->BaseAddr = base;
    instance->HasFifos = config->HasFifos;
    instance->SlaveOnly = config->SlaveOnly;
    instance->NumSlaveBits = config->NumSlaveBits;
    instance->DataWidth = config->DataWidth == 0 ? 8 : config->DataWidth;
    instance->SpiMode = config->SpiMode;
    instance->IsReady = kComponentReady;
    // One bit per slave line: 3 lines give (1 << 3) - 1 = 0x7. The case of 32 is split off because
    // shifting a 32-bit value by 32 is undefined.
    instance->SlaveSelectMask = instance->NumSlaveBits >= 32 ? 0xFFFFFFFFu : (1u << instance->NumSlaveBits) - 1;
    // The select lines are active low, so all ones means that no slave is selected.
    instance->SlaveSelectReg = instance->SlaveSelectMask;
    instance->IsStarted = 0;
    instance->SendBufferPtr = nullptr;
    instance->RecvBufferPtr = nullptr;
    instance->RequestedBytes = 0;
    instance->RemainingBytes = 0;
    instance->IsBusy = 0;
    instance->Stats = XSpi_Stats{};
    instance->StatusHandler = status_stub;
    instance->StatusRef = nullptr;
    // The reset uses BaseAddr, HasFifos and SlaveSelectMask, so it has to follow their assignment.
    XSpi_Reset(instance);
    instance->IsStarted = 0;
    return kStSuccess;
}

int XSpi_SetOptions(XSpi *instance, uint32_t options) {
    if (instance->IsBusy) return kStDeviceBusy;
    if ((options & kSpiOptMaster) && instance->SlaveOnly) return kStSpiSlaveOnly;
    uint32_t bits = 0;
    if (options & kSpiOptMaster) bits |= spi_ctl::kMaster;
    if (options & kSpiOptClockActiveLow) bits |= spi_ctl::kClockPolarity;
    if (options & kSpiOptClockPhase) bits |= spi_ctl::kClockPhase;
    if (options & kSpiOptLoopback) bits |= spi_ctl::kLoopback;
    if (options & kSpiOptManualSlaveSelect) bits |= spi_ctl::kManualSlaveSelect;
    const uint32_t control = rd(instance, spi_reg::kControl);
    // Replaces just the option bits and keeps enable and inhibit as they are. Options 0x07
    // (master, clock active low, clock phase) become control bits 0x1C; an option left out is
    // switched off.
    wr(instance, spi_reg::kControl, (control & ~spi_ctl::kOptionBits) | bits);
    return kStSuccess;
}

int XSpi_Start(XSpi *instance) {
    if (instance->IsStarted == kComponentStarted) return kStDeviceStarted;
    wr(instance, spi_reg::kIntrEnable, rd(instance, spi_reg::kIntrEnable) | kSpiIntrEnableAll);
    instance->IsStarted = kComponentStarted;
    set_control(instance, spi_ctl::kEnable | spi_ctl::kTxFifoReset | spi_ctl::kRxFifoReset);
    wr(instance, spi_reg::kGlobalIntrEnable, kSpiGlobalIntrOn);
    return kStSuccess;
}

int XSpi_Stop(XSpi *instance) {
    if (instance->IsBusy) return kStDeviceBusy;
    wr(instance, spi_reg::kGlobalIntrEnable, 0);
    clear_control(instance, spi_ctl::kEnable);
    // From here XSpi_Transfer refuses with kStDeviceStopped until the next XSpi_Start.
    instance->IsStarted = 0;
    return kStSuccess;
}

int XSpi_SetSlaveSelect(XSpi *instance, uint32_t slave_mask) {
    if (instance->IsBusy) return kStDeviceBusy;
    // Counts only lines this controller has, so bits above the mask do not add to the total.
    if (std::popcount(slave_mask & instance->SlaveSelectMask) > 1) return kStSpiTooManySlaves;
    // Inverted for the active-low lines: mask 0x2 is stored as 0xFFFFFFFD. The register itself is
    // written later, by XSpi_Transfer.
    instance->SlaveSelectReg = ~slave_mask;
    return kStSuccess;
}

int XSpi_Transfer(XSpi *instance, uint8_t *send, uint8_t *recv, unsigned byte_count) {
    if (instance->IsStarted != kComponentStarted) return kStDeviceStopped;
    if (instance->IsBusy) return kStDeviceBusy;
    (void)rd(instance, spi_reg::kGlobalIntrEnable);
    // The loop below polls the interrupt status itself; the global enable stays off after the
    // return.
    wr(instance, spi_reg::kGlobalIntrEnable, 0);
    const uint32_t control = rd(instance, spi_reg::kControl);
    if ((control & spi_ctl::kMaster) && !(control & spi_ctl::kLoopback) &&
        instance->SlaveSelectReg == instance->SlaveSelectMask)
        return kStSpiNoSlave;

    instance->IsBusy = 1;
    instance->SendBufferPtr = send;
    instance->RecvBufferPtr = recv;
    instance->RequestedBytes = byte_count;
    instance->RemainingBytes = byte_count;
    // The order matters: bytes are queued first, then the slave is selected, and only then does
    // clearing inhibit let the clock run.
    fill_tx(instance);
    wr(instance, spi_reg::kSlaveSelect, instance->SlaveSelectReg);
    clear_control(instance, spi_ctl::kInhibit);

    unsigned received = 0;
    while (received < byte_count) {
        // The time limit applies to each burst anew, not to the whole transfer.
        if (!poll_until([&] { return (rd(instance, spi_reg::kIntrStatus) & kSpiIntrTxEmpty) != 0; })) {
            TLOG(LOG_ERROR, "XSpi_Transfer timeout\n");
            set_control(instance, spi_ctl::kInhibit);
            wr(instance, spi_reg::kSlaveSelect, instance->SlaveSelectMask);
            // Bytes left in the FIFOs must not go out in, or answer for, a later transfer.
            set_control(instance, fifo_resets(instance));
            instance->IsBusy = 0;
            return kStFailure;
        }
        // Writing the flag back clears it. This comes before the refill, so the next wait sees the
        // end of its own burst and not of this one.
        wr(instance, spi_reg::kIntrStatus, kSpiIntrTxEmpty);
        // Holds the clock while the receive FIFO is drained and the next burst is queued.
        set_control(instance, spi_ctl::kInhibit);
        while ((rd(instance, spi_reg::kStatus) & spi_sts::kRxEmpty) == 0) {
            const uint8_t byte = static_cast<uint8_t>(rd(instance, spi_reg::kRxData));
            // Never past the caller's buffer, whatever the controller hands back.
            if (recv != nullptr && received < byte_count) *instance->RecvBufferPtr++ = byte;
            // Counted even when recv is null, because the outer loop ends on bytes received, not
            // on bytes sent.
            ++received;
        }
        if (instance->RemainingBytes > 0) {
            // With a FIFO 16 bytes deep, for instance, 40 bytes would go out as bursts of 16, 16
            // and 8.
            fill_tx(instance);
            clear_control(instance, spi_ctl::kInhibit);
        }
    }
    // Reached only by complete transfers; a timed-out one adds nothing.
    instance->Stats.BytesTransferred += byte_count;
    set_control(instance, spi_ctl::kInhibit);
    wr(instance, spi_reg::kSlaveSelect, instance->SlaveSelectMask);
    instance->IsBusy = 0;
    return kStSuccess;
}

// Deselects the slave, holds the clock and flushes the FIFOs, then clears IsBusy so that later
// calls are accepted. IsStarted is left alone.
void XSpi_Abort(XSpi *instance) {
    wr(instance, spi_reg::kSlaveSelect, instance->SlaveSelectMask);
    set_control(instance, spi_ctl::kInhibit | fifo_resets(instance));
    instance->RemainingBytes = 0;
    instance->RequestedBytes = 0;
    instance->IsBusy = 0;
}

// Drops the started state and the chosen slave as well, so XSpi_Start and XSpi_SetSlaveSelect are
// needed again before the next transfer.
void XSpi_Reset(XSpi *instance) {
    XSpi_Abort(instance);
    instance->IsStarted = 0;
    instance->SlaveSelectReg = instance->SlaveSelectMask;
    wr(instance, spi_reg::kSoftReset, kSpiResetKey);
}
