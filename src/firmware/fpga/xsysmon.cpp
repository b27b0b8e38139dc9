/*
 * Drives the FPGA's system monitor through the register callbacks. XSysMon_CfgInitialize has to
 * run first, because it stores the base address and type offset that rd and wr add to each
 * register. Channel enables are accepted only in sequencer mode 0, so a caller selects that mode,
 * writes the enables and then picks another mode.
 */
#include "firmware/fpga/xsysmon.h"

#include "firmware/window.h"

using namespace tamlo::fpga;

namespace {
uint32_t rd(const XSysMon *m, uint32_t reg) { return callback_reg_recv(m->BaseAddress + m->TypeOffset + reg); }
void wr(const XSysMon *m, uint32_t reg, uint32_t v) { callback_reg_send(m->BaseAddress + m->TypeOffset + reg, v); }
}  // namespace

const XSysMon_Config *XSysMon_LookupConfig(uint16_t device_id) { return lookup_row(XSysMon_ConfigTable, device_id); }

int XSysMon_CfgInitialize(XSysMon *instance, const XSysMon_Config *config, uint32_t base) {
    instance->DeviceId = config->DeviceId;
    instance->BaseAddress = base;
    instance->IncludeInterrupt = config->IncludeInterrupt;
    instance->IpType = config->IpType;
    instance->TypeOffset = config->IpType == 1 ? kSysMonType1Offset : 0;
    instance->IsReady = kComponentReady;
    // Sent without wr: for IpType 1 that would add 0x200 and miss the reset register.
    callback_reg_send(base + sysmon_reg::kSoftReset, kSysMonResetKey);
    return kStSuccess;
}

void XSysMon_SetSequencerMode(XSysMon *instance, uint8_t mode) {
    // Read-modify-write keeps the other bits of the register. Mode 2 becomes 0x2000; mode bits
    // above the low four are masked off.
    const uint32_t cfg = rd(instance, sysmon_reg::kConfig1);
    wr(instance, sysmon_reg::kConfig1,
       (cfg & ~kSysMonSeqModeMask) | ((static_cast<uint32_t>(mode) << kSysMonSeqModeShift) & kSysMonSeqModeMask));
}

uint8_t XSysMon_GetSequencerMode(XSysMon *instance) {
    return static_cast<uint8_t>((rd(instance, sysmon_reg::kConfig1) & kSysMonSeqModeMask) >> kSysMonSeqModeShift);
}

int XSysMon_SetSeqChEnables(XSysMon *instance, uint64_t mask) {
    if (XSysMon_GetSequencerMode(instance) != kSysMonSeqSafe) return kStFailure;
    // The 36-bit mask is split 16/16/4. Bits outside 0x7FE1 are dropped silently, while the
    // temperature bit 0x100 passes.
    wr(instance, sysmon_reg::kSeqEnableLow, static_cast<uint32_t>(mask & 0xFFFF) & kSysMonLowEnableWritable);
    wr(instance, sysmon_reg::kSeqEnableMid, static_cast<uint32_t>((mask >> 16) & 0xFFFF));
    wr(instance, sysmon_reg::kSeqEnableHigh, static_cast<uint32_t>((mask >> 32) & 0xF));
    return kStSuccess;
}

uint16_t XSysMon_GetAdcData(XSysMon *instance, uint8_t channel) {
    return static_cast<uint16_t>(rd(instance, sysmon_reg::kData0 + 4u * channel));
}
