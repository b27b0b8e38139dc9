// Driver of the FPGA's system monitor (its ADC and die-temperature sensor).
#pragma once

#include <cstdint>

#include "firmware/fpga/ip_config.h"

namespace tamlo::fpga {

namespace sysmon_reg {
constexpr uint32_t kSoftReset = 0x00;  // the one register without the type offset
constexpr uint32_t kData0 = 0x200;     // + 4 x channel; channel 0 is the die temperature
constexpr uint32_t kConfig1 = 0x304;   // sequencer mode in bits 15:12
constexpr uint32_t kSeqEnableHigh = 0x318;  // channel enables 35:32
constexpr uint32_t kSeqEnableLow = 0x320;   // channel enables 15:0
constexpr uint32_t kSeqEnableMid = 0x324;   // channel enables 31:16
}  // namespace sysmon_reg

constexpr uint32_t kSysMonResetKey = 0x0A;
constexpr uint32_t kSysMonSeqModeShift = 12;
constexpr uint32_t kSysMonSeqModeMask = 0xF000;
constexpr uint32_t kSysMonLowEnableWritable = 0x7FE1;
constexpr uint8_t kSysMonSeqSafe = 0;
constexpr uint8_t kSysMonSeqContinuous = 2;
constexpr uint64_t kSysMonTemperatureChannel = 0x100;
constexpr uint32_t kSysMonType1Offset = 0x200;

}  // namespace tamlo::fpga

struct XSysMon {
    uint16_t DeviceId;
    uint32_t BaseAddress;
    int IncludeInterrupt;
    uint8_t IpType;
    uint32_t IsReady;
    uint32_t TypeOffset;  // added to every register but the reset register
};

const XSysMon_Config *XSysMon_LookupConfig(uint16_t device_id);
int XSysMon_CfgInitialize(XSysMon *instance, const XSysMon_Config *config, uint32_t base);
void XSysMon_SetSequencerMode(XSysMon *instance, uint8_t mode);
uint8_t XSysMon_GetSequencerMode(XSysMon *instance);
// 1 (nothing written) unless the sequencer is in mode 0.
int XSysMon_SetSeqChEnables(XSysMon *instance, uint64_t mask);
uint16_t XSysMon_GetAdcData(XSysMon *instance, uint8_t channel);
