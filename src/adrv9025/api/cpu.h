// The transceiver's two embedded CPUs as the host reaches them: the memory window (a DMA control
// byte, a 32-bit address and a 32-bit data word in SPI registers) and the main firmware's
// mailbox (opcode, extended data, a bank of status nibbles, SET and GET buffers in data memory).
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// DMA window registers.
constexpr uint16_t ADRV9025_ADDR_CPU_DMA_CTL = 0x0BA;
constexpr uint16_t ADRV9025_ADDR_CPU_DMA_ADDR = 0x0BB;
constexpr uint16_t ADRV9025_ADDR_CPU_DMA_DATA = 0x0BF;
constexpr uint16_t ADRV9025_ADDR_CPU_DMA_BYTE = 0x0C2;

// Mailbox opcodes and the object ids this system sends.
constexpr uint8_t ADRV9025_CPU_OPCODE_ABORT = 0x00;
constexpr uint8_t ADRV9025_CPU_OPCODE_RUNINIT = 0x02;
constexpr uint8_t ADRV9025_CPU_OPCODE_SET = 0x0A;
constexpr uint8_t ADRV9025_CPU_OPCODE_GET = 0x0C;
constexpr uint8_t ADRV9025_CPU_OPCODE_STREAM_TRIGGER = 0x1F;

constexpr uint32_t ADRV9025_CPU0_EXCEPTION_ADDR = 0x20028210;
constexpr uint32_t ADRV9025_CPU1_EXCEPTION_ADDR = 0x20000000;

void adrv9025_CpuInitialize(adrv9025_device *device);
// The address record of CPU 0 or 1; null for any other type.
adrv9025_cpu_core *adrv9025_CpuAddrGet(adrv9025_cpu_state *cpuState, uint32_t cpuType);
// True when [address, address + byteCount - 1] lies wholly inside one memory of the map.
bool adrv9025_CpuValidateMemoryAddr(const adrv9025_cpu_state *cpuState, uint32_t address, uint32_t byteCount);

int32_t adrv9025_CpuDmaSetup(adrv9025_device *device, uint32_t address, bool write, bool byteMode, bool autoIncrement);
int32_t adrv9025_CpuDmaMemWrite(adrv9025_device *device, uint32_t address, const uint8_t data[], uint32_t byteCount,
                                bool autoIncrement);
int32_t adrv9025_CpuDmaMemRead(adrv9025_device *device, uint32_t address, uint8_t returnData[], uint32_t byteCount,
                               bool autoIncrement);
int32_t adi_adrv9025_CpuMemWrite(adrv9025_device *device, uint32_t address, const uint8_t data[], uint32_t byteCount,
                                 bool autoIncrement);
int32_t adi_adrv9025_CpuMemRead(adrv9025_device *device, uint32_t address, uint8_t returnData[], uint32_t byteCount,
                                bool autoIncrement);

int32_t adi_adrv9025_CpuMailboxBusyGet(adrv9025_device *device, uint32_t cpuType, uint8_t *mailboxBusy);
int32_t adi_adrv9025_CpuCmdWrite(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                 const uint8_t extendedData[], uint8_t byteCount);
int32_t adi_adrv9025_CpuCmdStatusOpcodeGet(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                           uint8_t *cmdStatByte);
int32_t adi_adrv9025_CpuCmdStatusWait(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                      uint8_t *cmdStatusByte, uint32_t timeout_us, uint32_t waitInterval_us);
int32_t adi_adrv9025_CpuCmdWriteWait(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                     const uint8_t extendedData[], uint8_t byteCount, uint32_t timeout_us,
                                     uint32_t waitInterval_us, uint8_t objectId);
int32_t adi_adrv9025_CpuExceptionGet(adrv9025_device *device, uint32_t cpuType, uint32_t *exceptionValue);

// Rewrites the chip's SPI configuration registers from the settings (no verification).
int32_t adrv9025_SpiCfgSet(adrv9025_device *device, const adrv9025_spi_settings *spi);
