/*
 * Gives the hook pointers their single storage, with C linkage so that their names are not
 * mangled. Each one starts as null and holds no behaviour of its own; a call reaches platform code
 * only after the pointer has been assigned.
 */
#include "adrv9025/common/adi_hal_hooks.h"

extern "C" {

// Null here is constant initialisation, done before any static constructor of this module runs, so
// an assignment made from such a constructor is not overwritten later. Calling through a pointer
// that is still null is undefined.
int32_t (*adi_hal_HwOpen)(void *) = nullptr;
int32_t (*adi_hal_HwClose)(void *) = nullptr;
int32_t (*adi_hal_HwReset)(void *, uint8_t) = nullptr;
int32_t (*adi_hal_HwVerify)(void *) = nullptr;
void *(*adi_hal_DevHalCfgCreate)(uint32_t, uint32_t, const char *, void *) = nullptr;
int32_t (*adi_hal_DevHalCfgFree)(void *) = nullptr;
int32_t (*adi_hal_SpiInit)(void *) = nullptr;
int32_t (*adi_hal_SpiWrite)(void *, uint8_t *, uint32_t) = nullptr;
int32_t (*adi_hal_SpiRead)(void *, const uint8_t *, uint8_t *, uint32_t) = nullptr;
int32_t (*adi_hal_CustomSpiStreamWrite)(void *, const uint8_t *, uint32_t) = nullptr;
int32_t (*adi_hal_CustomSpiStreamRead)(void *, const uint8_t *, uint32_t) = nullptr;
int32_t (*adi_hal_Wait_us)(void *, uint32_t) = nullptr;
int32_t (*adi_hal_Wait_ms)(void *, uint32_t) = nullptr;
int32_t (*adi_hal_LogWrite)(void *, int32_t, const char *, va_list) = nullptr;
int32_t (*adi_hal_LogLevelSet)(void *, int32_t) = nullptr;
int32_t (*adi_hal_LogLevelGet)(void *, int32_t *) = nullptr;
int32_t (*adi_hal_LogFileOpen)(void *, const char *) = nullptr;
int32_t (*adi_hal_LogFileClose)(void *) = nullptr;
int32_t (*adi_hal_BbicRegisterRead)(void *, uint32_t, uint32_t *) = nullptr;
int32_t (*adi_hal_BbicRegisterWrite)(void *, uint32_t, uint32_t) = nullptr;
int32_t (*adi_hal_BbicRegistersRead)(void *, uint32_t, uint32_t[], uint32_t) = nullptr;
int32_t (*adi_hal_BbicRegistersWrite)(void *, uint32_t, const uint32_t[], uint32_t) = nullptr;

}  // extern "C"
