/*
 * Controls the attenuation of the four Tx channels: it writes the attenuation table to the chip,
 * chooses each channel's step size and control mode, and sets or reads back the attenuation in
 * mdB. Configuration comes first, because setting a value needs the step code and SPI mode that
 * the configuration calls save per channel in devStateInfo. A mode change also moves GPIOs between
 * uses: the pins of the old mode are read from the registers and given back to the shared pool,
 * and those of the new mode are acquired and made inputs. Channel masks use bit 0 for the first
 * channel, and the same channel number indexes the saved arrays.
 */
#include "adrv9025/api/tx_atten.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/shared_resources.h"
#include "adrv9025_bf.h"
#include "common/log.h"

namespace {

// Indexed by the step code 0 to 3, so code 2 means that one attenuation step is 200 mdB.
constexpr uint32_t kStep_mdB[4] = {50, 100, 200, 400};
// Holds 64 rows of 4 bytes. It must stay a multiple of 4, because the write loop sends the buffer
// only when the fill level equals this size exactly.
constexpr uint32_t kWriteBytes = 256;

// Process-wide row buffer: a load is not re-entrant.
adrv9025_tx_atten_table_row txAttenTableRowBuffer[1024];

}  // namespace

// Copies the rows of builtin_tx_atten_table into the row buffer and writes them to the selected
// channels. Each source row is index, txAttenHp, txAttenMult. txAttenTablePath must not be null,
// though the rows come from the built-in table.
int32_t adi_adrv9025_TxAttenTableLoad(adrv9025_device *device, const char *txAttenTablePath, uint32_t txChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, txAttenTablePath, "txAttenTablePath");
    TLOG(LOG_INFO, "TxAttenTable_csv_rows size=%d\r\n", static_cast<int>(ADRV9025_TX_ATTEN_TABLE_ROWS));
    TLOG(LOG_INFO, "TxAttenTable_csv_columns size=%d\r\n", 3);
    uint16_t first = 0, prev = 0;
    for (uint32_t i = 0; i < ADRV9025_TX_ATTEN_TABLE_ROWS; ++i) {
        const int32_t *row = builtin_tx_atten_table[i];
        txAttenTableRowBuffer[i].txAttenMult = static_cast<uint16_t>(row[2]);
        txAttenTableRowBuffer[i].txAttenHp = static_cast<uint8_t>(row[1]);
        const uint16_t index = static_cast<uint16_t>(row[0]);
        // The first row fixes the starting index and each later one must be exactly one higher, so
        // indices 5, 6, 8 are refused at 8. A gap would put later rows at the wrong place, as the
        // write takes only a start and a count.
        if (i == 0)
            first = index;
        else if (index != static_cast<uint16_t>(prev + 1))
            ADRV_REFUSE_PARAM(device, "attenIndex", "Atten indices not arranged in ascending order in Tx Atten Table file");
        prev = index;
    }
    // With consecutive indices the count equals the number of rows read; first 0 and prev 9 would
    // give 10. As a full table fills the whole range, the range check in the write then accepts
    // only a start of 0.
    const int32_t result = adi_adrv9025_TxAttenTableWrite(device, txChannelMask, first, txAttenTableRowBuffer,
                                                          static_cast<uint32_t>(prev - first + 1));
    if (result != 0) ADRV_REFUSE_PARAM(device, "txAttenTablePath", "Unable to write Tx Atten Table");
    return device->common.error.newAction;
}

// Checks everything before the table write touches the chip: at least one of the four channels, at
// least one row, and a block that ends within the table.
int32_t adrv9025_TxAttenTableWriteRangeCheck(adrv9025_device *device, uint32_t txChannelMask,
                                             uint32_t txAttenIndexOffset,
                                             const adrv9025_tx_atten_table_row txAttenTableRows[],
                                             uint32_t numTxAttenEntries) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txAttenTableRows, "txAttenTableRows");
    if (txChannelMask < 1 || txChannelMask > 15) ADRV_REFUSE_PARAM(device, "device", "Invalid TxChannelMask");
    if (numTxAttenEntries < 1 || numTxAttenEntries > ADRV9025_TX_ATTEN_TABLE_ROWS)
        ADRV_REFUSE_PARAM(device, "device", "Invalid numTxAttenEntries");
    // In 64 bits so that an offset near the top cannot wrap past the check.
    if (uint64_t{txAttenIndexOffset} + numTxAttenEntries > ADRV9025_TX_ATTEN_TABLE_ROWS)
        ADRV_REFUSE_PARAM(device, "device", "Invalid txAttenIndexOffset + numTxAttenEntries");
    for (uint32_t i = 0; i < numTxAttenEntries; ++i) {
        // The limits are the field widths of the packed row, 6 bits for txAttenHp and 12 for
        // txAttenMult. A larger value would lose its upper bits in the packing.
        if (txAttenTableRows[i].txAttenHp > 63) ADRV_REFUSE_PARAM(device, "device", "Invalid txAttenHp");
        if (txAttenTableRows[i].txAttenMult > 4095) ADRV_REFUSE_PARAM(device, "device", "Invalid txAttenMult");
    }
    return device->common.error.newAction;
}

// Writes the same block of rows into the table of each selected channel. Rows are packed into a
// local buffer and sent in chunks of at most 256 bytes, so the length of the block does not affect
// stack use.
int32_t adi_adrv9025_TxAttenTableWrite(adrv9025_device *device, uint32_t txChannelMask, uint32_t txAttenIndexOffset,
                                       const adrv9025_tx_atten_table_row txAttenTableRows[],
                                       uint32_t numTxAttenEntries) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, txAttenTableRows, "txAttenTableRows");
    adrv9025_TxAttenTableWriteRangeCheck(device, txChannelMask, txAttenIndexOffset, txAttenTableRows,
                                         numTxAttenEntries);
    // The result of the range check is picked up from the device's error state, which has to stop
    // the function before any row is packed.
    ADRV_RETURN_IF_ERROR(device);
    uint8_t buffer[kWriteBytes];
    for (uint32_t bit = 1; bit <= 8; bit <<= 1) {
        if ((txChannelMask & bit) == 0) continue;
        // A row takes 4 bytes in chip memory, so row offset 100 begins 400 bytes after the
        // channel's table address.
        const uint32_t start = adrv9025_txAttenAddrLookup(device, bit) + 4 * txAttenIndexOffset;
        ADRV_RETURN_IF_ERROR(device);
        // Both counters restart for each channel: fill is the number of bytes waiting in the
        // buffer, written the number already sent.
        uint32_t fill = 0, written = 0;
        for (uint32_t i = 0; i < numTxAttenEntries; ++i) {
            const adrv9025_tx_atten_table_row &r = txAttenTableRows[i];
            // A row is stored low byte first: 12 bits of txAttenMult, then 6 bits of txAttenHp,
            // then zeros. For txAttenMult 0xABC and txAttenHp 0x2D the four bytes are BC, DA, 02,
            // 00.
            buffer[fill++] = static_cast<uint8_t>(r.txAttenMult & 0xFF);
            buffer[fill++] = static_cast<uint8_t>((r.txAttenHp << 4) | ((r.txAttenMult >> 8) & 0xF));
            buffer[fill++] = static_cast<uint8_t>((r.txAttenHp >> 4) & 0x3);
            buffer[fill++] = 0;
            // Since rows are 4 bytes long, a full buffer ends on a row boundary and no row is
            // split between two writes.
            if (fill == kWriteBytes) {
                adrv9025_CpuDmaMemWrite(device, start + written, buffer, fill, true);
                ADRV_RETURN_IF_ERROR(device);
                written += fill;
                fill = 0;
            }
        }
        // Sends what is left after the full chunks. For 100 rows, 256 bytes have gone out and the
        // remaining 144 go to start + 256; for 64 rows nothing is left and no empty write is made.
        if (fill > 0) {
            const int32_t result = adrv9025_CpuDmaMemWrite(device, start + written, buffer, fill, true);
            ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, "device", "Error from DmaMemWrite");
        }
    }
    return device->common.error.newAction;
}

// Checks only the channel mask and the step code; the mode, update and pin settings are checked
// later by the mode call. A mask of 0 passes, and the entry then has no effect.
int32_t adrv9025_TxAttenCfgSetRangeCheck(adrv9025_device *device, const adrv9025_tx_atten_cfg *txAttenCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txAttenCfg, "txAttenCfg");
    if (txAttenCfg->txChannelMask > 15)
        ADRV_REFUSE_PARAM(device, "txAttenCfg->txChannelMask", "Invalid Tx Channel Parameter encountered");
    if (txAttenCfg->txAttenStepSize > 3)
        ADRV_REFUSE_PARAM(device, "txAttenCfg->txAttenStepSize",
                          "Attenuation step exceeds limit for GPIO gain control config. Valid range 0-3");
    return device->common.error.newAction;
}

// Applies the entries in order, saving and writing the step size and then the control mode for
// each selected channel. When two entries name the same channel, the later one wins. An error
// stops the call, and channels handled before it keep their new settings.
int32_t adi_adrv9025_TxAttenCfgSet(adrv9025_device *device, const adrv9025_tx_atten_cfg txAttenCfg[],
                                   uint8_t numTxAttenCfgs) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, txAttenCfg, "txAttenCfg");
    if (numTxAttenCfgs == 0) ADRV_REFUSE_PARAM(device, "attenCfgs", "Invalid number of configs");
    for (uint32_t i = 0; i < numTxAttenCfgs; ++i) {
        const adrv9025_tx_atten_cfg &c = txAttenCfg[i];
        int32_t result = adrv9025_TxAttenCfgSetRangeCheck(device, &c);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, "txAttenCfg[i]", device->common.error.errMsg);
        // Shifting the top bit out gives 0, which is what ends the loop; the comparison with the
        // top bit alone would not.
        for (uint32_t bit = 1; bit <= 0x8000'0000u && bit != 0; bit <<= 1) {
            if ((c.txChannelMask & bit) == 0) continue;
            if (bit > 8)
                ADRV_REFUSE_PARAM(device, "txAttenPinCfg[i].txChannelMask", "Error while accessing selected Tx channel");
            // Turns the single bit into a channel number, so bit 4 becomes channel 2.
            const uint32_t ch = static_cast<uint32_t>(__builtin_ctz(bit));
            // The set and get calls convert between mdB and register steps with this saved code,
            // so it has to agree with the step size written to the chip just below.
            device->devStateInfo.txAttenStepSize[ch] = static_cast<int32_t>(c.txAttenStepSize);
            const uint16_t base = adrv9025_TxAddrDecode(device, bit);
            ADRV_RETURN_IF_ERROR(device);
            adrv9025_TxTxAttenConfigBfSet(device, base, static_cast<uint8_t>(c.txAttenStepSize));
            ADRV_REREPORT(device, device->common.error.newAction, "txAttenCfg[i].txAttenStepSize",
                          "Error while setting Tx atten step size bitfield");
            // Passing one bit at a time gives each channel its own call, so the flags that the
            // mode call carries from channel to channel start afresh.
            result = adi_adrv9025_TxAttenModeSet(device, bit, c.attenMode, c.simultaneousUpdate, c.gpioModePinCfg);
            ADRV_REREPORT(device, result, "txAttenCfg[i].attenMode", "Error while setting Tx atten mode bitfield");
        }
    }
    return device->common.error.newAction;
}

// Checks that the settings fit together before any register is touched. The two structures are
// read without a null check, so the caller must pass valid addresses; the mode call passes those
// of its own by-value parameters.
int32_t adrv9025_TxAttenModeSetRangeCheck(adrv9025_device *device, uint32_t txChannelMask, uint32_t attenMode,
                                          const adrv9025_tx_atten_simultaneous_update *simultaneousUpdate,
                                          const adrv9025_tx_atten_pin_cfg *gpioModePinCfg) {
    (void)txChannelMask;
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (attenMode > 4)
        ADRV_REFUSE_PARAM(device, "txAttenMode", "Selected Tx attenuation mode is invalid, Valid Values BYPASS/SPI/GPIO/SPI2");
    if (simultaneousUpdate->updateTrigger != 0 && attenMode != ADRV9025_TXATTEN_MODE_SPI)
        ADRV_REFUSE_PARAM(device, "simultaneousUpdate",
                          "Tx attenuation simultaneous update feature can only be used on Tx attenuation Spi mode");
    // A pin named without a trigger is refused rather than ignored. Trigger and pin must both be
    // off when simultaneous update is not used.
    if (simultaneousUpdate->updateTrigger == 0 && simultaneousUpdate->gpioSelection != ADRV9025_GPIO_NONE)
        ADRV_REFUSE_PARAM(device, "simultaneousUpdate",
                          "GPIO selection should be invalid, when Tx atteunation simultaneous update feature is not being used.");
    // pinNone means at least one pin is missing and pinSet that at least one is given. With only
    // one of the two given both are true, so half a pair is refused in every mode: by the first
    // test below in GPIO mode, by the second in the others.
    const bool pinNone = gpioModePinCfg->txAttenIncPin == ADRV9025_GPIO_NONE ||
                         gpioModePinCfg->txAttenDecPin == ADRV9025_GPIO_NONE;
    const bool pinSet = gpioModePinCfg->txAttenIncPin != ADRV9025_GPIO_NONE ||
                        gpioModePinCfg->txAttenDecPin != ADRV9025_GPIO_NONE;
    if (attenMode == ADRV9025_TXATTEN_MODE_GPIO && pinNone)
        ADRV_REFUSE_PARAM(device, "gpioModePinCfg", "Inc/Dec pins shouldn't be invalid when Tx attenution mode is GPIO");
    if (attenMode != ADRV9025_TXATTEN_MODE_GPIO && pinSet)
        ADRV_REFUSE_PARAM(device, "gpioModePinCfg",
                          "Inc/Dec pins should be selected INVALID when GPIO mode is not being used");
    return device->common.error.newAction;
}

// For each selected channel it finds out which pins the old setup holds, writes the new mode,
// exchanges the pins, sets the update enables and finally saves the mode. The old setup has to be
// read first, because the release steps depend on it.
int32_t adi_adrv9025_TxAttenModeSet(adrv9025_device *device, uint32_t txChannelMask, uint32_t attenMode,
                                    adrv9025_tx_atten_simultaneous_update simultaneousUpdate,
                                    adrv9025_tx_atten_pin_cfg gpioModePinCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    int32_t result =
        adrv9025_TxAttenModeSetRangeCheck(device, txChannelMask, attenMode, &simultaneousUpdate, &gpioModePinCfg);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, "txAttenModeCfg", device->common.error.errMsg);
    // These flags persist from one channel to the next within the call.
    bool updateGpioWasOn = false, modeWasGpio = false, gpioMode = false, spiUpdateEnable = false,
         gpioUpdateEnable = false, acquireUpdatePin = false;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const uint32_t bit = 1u << ch;
        if ((txChannelMask & bit) == 0) continue;
        const uint16_t base = adrv9025_TxAddrDecode(device, bit);
        // A base address of 0 is taken as no such channel and must not reach the register calls.
        if (base == 0) ADRV_REFUSE_PARAM(device, "txChannel", "Invalid TxChannel");
        uint8_t spi2 = 0;
        result = adi_adrv9025_Spi2CfgGet(device, &spi2);
        ADRV_RESULT(device, ERRCODE_API_FAIL, result, "spi2Enable", "Error while reading Spi2 enabled status");
        uint8_t updGpio = 0;
        result = adrv9025_TxTxAttenUpdGpioEnBfGet(device, base, &updGpio);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to read Tx attenuation update enable");
        // An enabled GPIO update means that the old setup holds an update pin, which has to be
        // released further down.
        if (updGpio == 1) updateGpioWasOn = true;
        // The saved mode tells whether increment and decrement pins are held. It also decides the
        // order of the two pin calls below.
        if (device->devStateInfo.txAttenMode[ch] == static_cast<int32_t>(ADRV9025_TXATTEN_MODE_GPIO)) modeWasGpio = true;
        // The SPI2 mode needs the second SPI port enabled and the SPI mode needs it disabled, so
        // the port has to be configured before the mode is chosen.
        if (attenMode == ADRV9025_TXATTEN_MODE_SPI2) {
            if (spi2 == 0)
                ADRV_REFUSE_PARAM(device, "spi2Enable", "Spi2 should be enabled to set Tx Attenation control mode to Spi2");
            // The mode field gets 1 here and not attenMode. The saved mode still records SPI2, so
            // a later attenuation set refuses this channel.
            result = adrv9025_TxTxAttenModeBfSet(device, base, 1);
            ADRV_REREPORT(device, result, "0x01", "Error while attempting to set control mode");
            spiUpdateEnable = false;
            gpioUpdateEnable = false;
        } else if (attenMode == ADRV9025_TXATTEN_MODE_SPI) {
            if (spi2 != 0)
                ADRV_REFUSE_PARAM(device, "spi2Enable", "Spi2 shouldn't be enabled to set Tx Attenation control mode to Spi");
            // Trigger 1 turns on the update by SPI and trigger 2 the update by pin, which must
            // also be acquired. The two are exclusive, so each branch switches the other off.
            if (simultaneousUpdate.updateTrigger == 1) {
                spiUpdateEnable = true;
                gpioUpdateEnable = false;
            } else if (simultaneousUpdate.updateTrigger == 2) {
                acquireUpdatePin = true;
                gpioUpdateEnable = true;
                spiUpdateEnable = false;
            }
            result = adrv9025_TxTxAttenModeBfSet(device, base, static_cast<uint8_t>(attenMode));
            ADRV_REREPORT(device, result, "txAttenMode", "Error while attempting to set control mode");
        } else {
            // The remaining modes come through here, but only GPIO mode asks for increment and
            // decrement pins.
            if (attenMode == ADRV9025_TXATTEN_MODE_GPIO) gpioMode = true;
            result = adrv9025_TxTxAttenModeBfSet(device, base, static_cast<uint8_t>(attenMode));
            ADRV_REREPORT(device, result, "txAttenMode", "Error while attempting to set control mode");
        }
        static constexpr const char *kPinMsg = "Error while attempting to set GPIO configuration for Tx attenuation control";
        static constexpr const char *kUpdMsg = "Error while configuring GPIO for Tx attenuation simultaneous update";
        // The pins held by the old mode are released first, so that the new use can take the same
        // ones. Say a channel leaves GPIO mode with pins 4 and 5 and now wants GPIO 4 as its
        // update pin: the first call gives 4 back and the second takes it. In the reverse order
        // the pool would refuse, as the other feature would still own the pin. The else branch
        // does the same for an update pin that becomes an increment or decrement pin.
        if (modeWasGpio) {
            result = adrv9025_TxAttenPinCtrlCfgSet(device, base, &gpioModePinCfg, 1, gpioMode ? 1 : 0);
            ADRV_REREPORT(device, result, "gpioModePinCfg", kPinMsg);
            result = adrv9025_TxAttenUpdateGpioPinCtrlCfgSet(device, base, simultaneousUpdate.gpioSelection,
                                                             updateGpioWasOn ? 1 : 0, acquireUpdatePin ? 1 : 0);
            ADRV_REREPORT(device, result, "simultaneousUpdate", kUpdMsg);
        } else {
            result = adrv9025_TxAttenUpdateGpioPinCtrlCfgSet(device, base, simultaneousUpdate.gpioSelection,
                                                             updateGpioWasOn ? 1 : 0, acquireUpdatePin ? 1 : 0);
            ADRV_REREPORT(device, result, "simultaneousUpdate", kUpdMsg);
            result = adrv9025_TxAttenPinCtrlCfgSet(device, base, &gpioModePinCfg, 0, gpioMode ? 1 : 0);
            ADRV_REREPORT(device, result, "gpioModePinCfg", kPinMsg);
        }
        // This write does not use the channel's base address, so each selected channel sets the
        // same enable. The GPIO update enable after it is set per channel.
        result = adrv9025_CoreTxAttenUpdCoreSpiEnBfSet(device, 0, spiUpdateEnable ? 1 : 0);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Tx attenuation Spi update enable");
        result = adrv9025_TxTxAttenUpdGpioEnBfSet(device, base, gpioUpdateEnable ? 1 : 0);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Tx attenuation GPIO update enable");
        // Saved last, after the writes for this channel have gone through. The next mode change
        // relies on it to know whether there are pins to release, and the attenuation set to know
        // whether SPI mode is active.
        device->devStateInfo.txAttenMode[ch] = static_cast<int32_t>(attenMode);
    }
    return device->common.error.newAction;
}

// Used only when pins are about to be taken, because in the other modes they hold the no-pin
// value.
int32_t adrv9025_TxAttenPinCtrlCfgSetRangeCheck(adrv9025_device *device,
                                                const adrv9025_tx_atten_pin_cfg *txAttenPinCtrlCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txAttenPinCtrlCfg, "txAttenPinCtrlCfg");
    if (txAttenPinCtrlCfg->stepSize > 31)
        ADRV_REFUSE_PARAM(device, "txAttenPinCtrlCfg->stepSize",
                          "Attenuation step exceeds limit for GPIO gain control config. Valid range 0-31");
    if (txAttenPinCtrlCfg->txAttenIncPin > 15)
        ADRV_REFUSE_PARAM(device, "txAttenPinCtrlCfg->txAttenIncPin",
                          "Attenuation Increment pin for GPIO ctrl is out of range. Valid values GPIO_0 - GPIO_15");
    if (txAttenPinCtrlCfg->txAttenDecPin > 15)
        ADRV_REFUSE_PARAM(device, "txAttenPinCtrlCfg->txAttenDecPin",
                          "Attenuation Decrement pin for GPIO ctrl is out of range. Valid values GPIO_0 - GPIO_15");
    // The pool would not catch a pin given twice: this feature may hold one pin up to four times,
    // so the second acquire would be granted.
    if (txAttenPinCtrlCfg->txAttenIncPin == txAttenPinCtrlCfg->txAttenDecPin)
        ADRV_REFUSE_PARAM(device, "txAttenPinCtrlCfg->txAttenDecPin",
                          "Attenuation Decrement pin cannot be same as attenuation Increment pin for GPIO attenuation ctrl");
    return device->common.error.newAction;
}

namespace {

// On a failed direction set after an acquire: clear, give the pins back, record the failure.
int32_t undo_acquire(adrv9025_device *device, const uint32_t pins[], uint8_t count, uint32_t feature,
                     const char *releaseMsg, const char *dirMsg) {
    // The direction error must be cleared first. The list release stops on an error standing in
    // the device and would otherwise return before giving back a pin.
    adi_common_ErrorClear(device);
    uint8_t released = 0;
    adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, count, feature, &released);
    // The status is still 0 when a pin could not be given back, and that is reported as a resource
    // error. Otherwise the direction failure that led here is recorded again, so the caller still
    // sees an error after a successful undo.
    if (released == 0) {
        ADRV_REPORT(device, ERRSRC_API, 0x1003, ACT_ERR_RESOURCE, "resourceReleaseStatus", releaseMsg);
        return device->common.error.newAction;
    }
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_FEATURE, "gpioAnalogInputOutputMask", dirMsg);
    return device->common.error.newAction;
}

}  // namespace

// Gives back the old increment and decrement pins, takes the new ones, or does both in that order.
// Releasing first lets a channel keep a pin or swap the two without running into its own earlier
// hold.
int32_t adrv9025_TxAttenPinCtrlCfgSet(adrv9025_device *device, uint16_t baseAddr,
                                      const adrv9025_tx_atten_pin_cfg *txAttenPinCtrlCfg, uint8_t release,
                                      uint8_t acquire) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txAttenPinCtrlCfg, "txAttenPinCtrlCfg");
    int32_t result = 0;
    if (release != 0) {
        // The pins to release come from the registers, because txAttenPinCtrlCfg describes the new
        // setup and may name no pins at all.
        uint8_t dec = 0, inc = 0;
        result = adrv9025_TxTpcDecrAttenGpioSelectBfGet(device, baseAddr, &dec);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while reading the Tx attenuation decrement pin");
        result = adrv9025_TxTpcIncrAttenGpioSelectBfGet(device, baseAddr, &inc);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while reading the Tx attenuation increment pin");
        const uint32_t pins[2] = {dec, inc};
        uint8_t released = 0;
        adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 2,
                                        ADRV9025_FEATURE_TX_ATTEN_INC_DEC_PINS, &released);
        // The list release stops at the first pin it cannot give back, so a nonzero status means
        // that both are released.
        if (released == 0)
            ADRV_REFUSE_PARAM(device, "resourceReleaseStatus", "Unable to release GPIOs for Tx attenuation pins");
        // Pins are passed as a bit mask, so decrement pin 4 and increment pin 5 give 0x30.
        adi_adrv9025_GpioInputDirSet(device, (1u << dec) | (1u << inc));
        ADRV_RETURN_IF_ERROR(device);
    }
    // Pins are configured only when they are being taken.
    if (acquire == 0) return device->common.error.newAction;
    adrv9025_TxAttenPinCtrlCfgSetRangeCheck(device, txAttenPinCtrlCfg);
    ADRV_RETURN_IF_ERROR(device);
    const uint32_t pins[2] = {txAttenPinCtrlCfg->txAttenIncPin, txAttenPinCtrlCfg->txAttenDecPin};
    uint8_t acquired = 0;
    // Several channels may name the same pins, since this feature can hold a pin four times. A pin
    // owned by another feature leaves the status at 0.
    adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 2,
                                    ADRV9025_FEATURE_TX_ATTEN_INC_DEC_PINS, &acquired);
    if (acquired == 0)
        ADRV_REFUSE_PARAM(device, "resourceAcquisitionStatus",
                          "Error while attempting to acquire GPIO shared resouce for GPIO Attenuation ctrl Increment/Decrement Pins");
    adi_adrv9025_GpioInputDirSet(device, (1u << pins[0]) | (1u << pins[1]));
    // The pins are already held at this point, so a failure has to give them back, or they would
    // stay reserved for a setup that was never written.
    if (device->common.error.newAction < 0)
        return undo_acquire(device, pins, 2, ADRV9025_FEATURE_TX_ATTEN_INC_DEC_PINS,
                            "Unable to release GPIOs for Tx attenuation pins",
                            "Unable to set GPIOs input direction for Tx attenuation pins");
    // The channel is pointed at the pins only once they are held and set as inputs. The pin
    // numbers written here are also what a later release reads back.
    result = adrv9025_TxTxIncrDecrWordBfSet(device, baseAddr, txAttenPinCtrlCfg->stepSize);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while setting the Tx attenuation GPIO step");
    result = adrv9025_TxTpcDecrAttenGpioSelectBfSet(device, baseAddr, static_cast<uint8_t>(txAttenPinCtrlCfg->txAttenDecPin));
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while setting the Tx attenuation decrement pin");
    result = adrv9025_TxTpcIncrAttenGpioSelectBfSet(device, baseAddr, static_cast<uint8_t>(txAttenPinCtrlCfg->txAttenIncPin));
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while setting the Tx attenuation increment pin");
    return device->common.error.newAction;
}

// The update pin must be one of GPIO 0 to 15. As with the other pins, this is checked only when
// one is to be taken.
int32_t adrv9025_TxAttenUpdateGpioPinCtrlCfgSetRangeCheck(adrv9025_device *device, uint32_t gpioSelection) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (gpioSelection > 15)
        ADRV_REFUSE_PARAM(device, "gpioSelection", "Invalid GPIO selection, Valid range(GPIO_00-GPIO_15)");
    return device->common.error.newAction;
}

// Does for the single update pin what the function above does for the pair, under a feature of its
// own. That feature also allows four holds on a pin, so all four Tx channels can take their update
// from the same GPIO.
int32_t adrv9025_TxAttenUpdateGpioPinCtrlCfgSet(adrv9025_device *device, uint16_t baseAddr, uint32_t gpioSelection,
                                                uint8_t release, uint8_t acquire) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    int32_t result = 0;
    if (release != 0) {
        uint8_t sel = 0;
        // The old pin is known only from the register, as gpioSelection names the new one.
        result = adrv9025_TxTxAttenUpdGpioSelectBfGet(device, baseAddr, &sel);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while reading the Tx attenuation update pin");
        const uint32_t pin[1] = {sel};
        uint8_t released = 0;
        adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pin, 1,
                                        ADRV9025_FEATURE_TX_ATTEN_UPDATE_PIN, &released);
        if (released == 0)
            ADRV_REFUSE_PARAM(device, "resourceReleaseStatus", "Unable to release GPIO for Tx attenuation pin");
        adi_adrv9025_GpioInputDirSet(device, 1u << sel);
        ADRV_RETURN_IF_ERROR(device);
    }
    if (acquire == 0) return device->common.error.newAction;
    result = adrv9025_TxAttenUpdateGpioPinCtrlCfgSetRangeCheck(device, gpioSelection);
    ADRV_REREPORT(device, result, "gpioSelection", "Invalid GPIO selection. Valid values GPIO00-GPIO15");
    const uint32_t pin[1] = {gpioSelection};
    uint8_t acquired = 0;
    adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, pin, 1,
                                    ADRV9025_FEATURE_TX_ATTEN_UPDATE_PIN, &acquired);
    if (acquired == 0)
        ADRV_REFUSE_PARAM(device, "resourceAcquisitionStatus",
                          "Error while attempting to acquire GPIO shared resouce for Tx attenuation update pin");
    adi_adrv9025_GpioInputDirSet(device, 1u << gpioSelection);
    // The acquire has succeeded here, so a failed direction set must release the pin before the
    // error is returned.
    if (device->common.error.newAction < 0)
        return undo_acquire(device, pin, 1, ADRV9025_FEATURE_TX_ATTEN_UPDATE_PIN,
                            "Unable to release GPIO for Tx attenuation pin",
                            "Unable to set GPIO input direction for Tx attenuation update pin");
    result = adrv9025_TxTxAttenUpdGpioSelectBfSet(device, baseAddr, static_cast<uint8_t>(gpioSelection));
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while setting the Tx attenuation update pin");
    return device->common.error.newAction;
}

// Works in two passes. The first checks the value and the control mode of every entry, and the
// second writes the registers, so a value out of range or a channel outside SPI mode in the last
// entry is found before the first one is applied.
int32_t adi_adrv9025_TxAttenSet(adrv9025_device *device, const adrv9025_tx_attenuation txAttenuation[],
                                uint8_t numTxAttenConfigs) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, txAttenuation, "txAttenuation");
    if (numTxAttenConfigs == 0) ADRV_REFUSE_PARAM(device, "numTxAttenConfigs", "Invalid number of Tx Attenuation configs");
    // More than four entries gives only a warning. They are written in order, so the last one for
    // a channel stays in effect.
    if (numTxAttenConfigs > 4)
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_WARN_CHECK_PARAM, "numTxAttenConfigs",
                    "WARNING: Number of Tx Attenuation configurations is larger than maximum (4) expected. The last configuration included for any channel will be applied to the device.");
    for (uint32_t i = 0; i < numTxAttenConfigs; ++i) {
        if (txAttenuation[i].txAttenuation_mdB > ADRV9025_TX_ATTEN_MAX_MDB)
            ADRV_REFUSE_PARAM(device, "txAttenuation[i].txAttenuation_mdB", "Invalid txAttenuation_mdB value");
        for (uint32_t j = 0; j < 4; ++j)
            if ((txAttenuation[i].txChannelMask & (1u << j)) != 0 &&
                device->devStateInfo.txAttenMode[j] != static_cast<int32_t>(ADRV9025_TXATTEN_MODE_SPI))
                ADRV_REFUSE_CODE(device, 0x1001, "device->devStateInfo.txAttenMode[j]", "Invalid Tx attenuation control mode");
    }
    for (uint32_t i = 0; i < numTxAttenConfigs; ++i) {
        const uint32_t mask = txAttenuation[i].txChannelMask;
        // Goes through all 32 bits, so that a bit above channel 3 is refused instead of being
        // silently ignored. The first pass looks only at the lower four.
        for (uint32_t j = 0; j < 32; ++j) {
            const uint32_t bit = 1u << j;
            if ((mask & bit) == 0) continue;
            if (j > 3)
                ADRV_REFUSE_PARAM(device, "txAttenuation[i].txChannelMask", "Error while accessing selected Tx channel");
            const int32_t stepCode = device->devStateInfo.txAttenStepSize[j];
            // The saved code is signed and indexes kStep_mdB, so a negative one must be refused as
            // well as one above 3.
            if (stepCode < 0 || stepCode > 3)
                ADRV_REFUSE_PARAM(device, "device->devStateInfo.txAttenStepSize", "Invalid Tx step size in structure");
            // Integer division rounds down to a whole step. With code 0, 1030 mdB gives 1030 / 50
            // = 20, which reads back as 1000 mdB.
            const uint16_t value = static_cast<uint16_t>(txAttenuation[i].txAttenuation_mdB / kStep_mdB[stepCode]);
            const uint16_t base = adrv9025_TxAddrDecode(device, bit);
            ADRV_RETURN_IF_ERROR(device);
            const int32_t result = adrv9025_TxTxAttenuationBfSet(device, base, value);
            ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, "txAttenuation->txAttenuation_mdB",
                        "Invalid Tx attenuation setting in structure");
        }
    }
    return device->common.error.newAction;
}

// Reads the attenuation register of one channel and converts it to mdB with the saved step code,
// in any control mode. txChannel is the bit of a single channel, not a channel number.
int32_t adi_adrv9025_TxAttenGet(adrv9025_device *device, uint32_t txChannel, adrv9025_tx_attenuation *txAttenuation) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, txAttenuation, "txAttenuation");
    const uint16_t base = adrv9025_TxAddrDecode(device, txChannel);
    if (base == 0) ADRV_REFUSE_PARAM(device, "txChannel", "Invalid TxChannel");
    uint16_t value = 0;
    const int32_t result = adrv9025_TxTxAttenuationBfGet(device, base, &value);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, "txAttenuation", "Failure to Read Attenuation");
    // __builtin_ctz is undefined for 0, so an empty txChannel has to be refused by the base
    // address check above before this line.
    const uint32_t ch = static_cast<uint32_t>(__builtin_ctz(txChannel));
    const int32_t stepCode = device->devStateInfo.txAttenStepSize[ch];
    if (stepCode < 0 || stepCode > 3) ADRV_REFUSE_PARAM(device, "attenStepSizeDiv", "Invalid Tx step size in structure");
    // The product in 32 bits, held to the record's 16.
    const uint32_t mdB = kStep_mdB[stepCode] * value;
    txAttenuation->txChannelMask = txChannel;
    // With code 3, a register value of 163 gives 65200 and fits; 164 gives 65600 and is reported
    // as 65535. A plain cast would wrap it to 64.
    txAttenuation->txAttenuation_mdB = static_cast<uint16_t>(mdB > 0xFFFF ? 0xFFFF : mdB);
    return device->common.error.newAction;
}
