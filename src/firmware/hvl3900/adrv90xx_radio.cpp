/*
 * Forwards radio settings and readings to the transceiver's device API and logs one line when a
 * call fails. The set and get wrappers pass the API's code back unchanged, so the caller decides
 * whether a failure matters. Attenuation and gain are read into a local record first, so the
 * caller's variable keeps its old value when the read fails.
 */
#include "firmware/hvl3900/adrv90xx_radio.h"

#include "adrv9025/api/pll.h"
#include "adrv9025/api/radio_ctrl.h"
#include "adrv9025/api/rx_gain.h"
#include "adrv9025/api/tx_atten.h"
#include "common/log.h"

int32_t PllFrequencyGet(adrv9025_device *device, uint32_t pll, uint64_t *hz) {
    const int32_t r = adi_adrv9025_PllFrequencyGet(device, pll, hz);
    if (r != 0) TLOG(LOG_ERROR, "PllFrequencyGet error\n");
    return r;
}

int32_t PllFrequencySet(adrv9025_device *device, uint32_t pll, uint64_t hz) {
    const int32_t r = adi_adrv9025_PllFrequencySet(device, pll, hz);
    if (r != 0) TLOG(LOG_ERROR, "PllFrequencySet error\n");
    return r;
}

int32_t TxAttenGet(adrv9025_device *device, uint32_t txChannel, uint16_t *mdB) {
    adrv9025_tx_attenuation a{txChannel, 0};
    const int32_t r = adi_adrv9025_TxAttenGet(device, txChannel, &a);
    if (r != 0)
        TLOG(LOG_ERROR, "TxAttenGet error\n");
    else
        *mdB = a.txAttenuation_mdB;
    return r;
}

int32_t TxAttenSet(adrv9025_device *device, uint32_t txChannelMask, uint16_t mdB) {
    // One entry serves all channels in the mask, since they share one attenuation; hence the count
    // of 1.
    const adrv9025_tx_attenuation a[1] = {{txChannelMask, mdB}};
    const int32_t r = adi_adrv9025_TxAttenSet(device, a, 1);
    if (r != 0) TLOG(LOG_ERROR, "TxAttenSet error\n");
    return r;
}

int32_t RxGainGet(adrv9025_device *device, uint32_t rxChannel, uint8_t *gainIndex) {
    adrv9025_rx_gain g{rxChannel, 0};
    const int32_t r = adi_adrv9025_RxGainGet(device, rxChannel, &g);
    if (r != 0)
        TLOG(LOG_ERROR, "RxGainGet error\n");
    else
        *gainIndex = g.gainIndex;
    return r;
}

int32_t RxGainSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t gainIndex) {
    const adrv9025_rx_gain g[1] = {{rxChannelMask, gainIndex}};
    const int32_t r = adi_adrv9025_RxGainSet(device, g, 1);
    if (r != 0) TLOG(LOG_ERROR, "RxGainSet error\n");
    return r;
}

// With no error code to return, a failed read gives the same 0 as a true zero degrees, and just
// the log line tells them apart.
int16_t TemperatureGet(adrv9025_device *device) {
    int16_t t = 0;
    if (adi_adrv9025_TemperatureGet(device, &t) != 0) {
        TLOG(LOG_ERROR, "TemperatureGet error\n");
        return 0;
    }
    return t;
}

