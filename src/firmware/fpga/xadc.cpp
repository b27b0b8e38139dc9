/*
 * Sets up the system monitor for the temperature channel and turns its raw reading into degrees
 * Celsius. xadc_initial must have succeeded on an instance before xadc_read_temp uses it.
 */
#include "firmware/fpga/xadc.h"

using namespace tamlo::fpga;

int xadc_initial(uint16_t device_id, XSysMon *instance) {
    const XSysMon_Config *cfg = XSysMon_LookupConfig(device_id);
    if (cfg == nullptr) return 1;
    XSysMon_CfgInitialize(instance, cfg, cfg->BaseAddress);
    // The sequencer is parked in safe mode while the channel selection changes, and goes
    // continuous only afterwards.
    XSysMon_SetSequencerMode(instance, kSysMonSeqSafe);
    XSysMon_SetSeqChEnables(instance, kSysMonTemperatureChannel);
    XSysMon_SetSequencerMode(instance, kSysMonSeqContinuous);
    return 0;
}

int xadc_read_temp(float *temperature, XSysMon *instance) {
    // Scales the raw value to a fraction of 65536: 0x999A gives about 0.6, which the scaling for
    // an IpType other than 1 turns into about 29.2 degrees.
    const float x = static_cast<float>(XSysMon_GetAdcData(instance, 0)) / 65536.0f;
    // The two monitor kinds scale their sensor differently.
    const float celsius = instance->IpType == 1 ? x / 0.0019945179f - 273.67f : x / 0.0019842165f - 273.15f;
    if (temperature != nullptr) *temperature = celsius;
    return 0;
}
