// The one pattern of every generated field accessor. A field is a run of registers, most
// significant first: the first holds the top bits under its mask, each later one (one offset
// lower) a whole byte. Register address = (base + index + offset) truncated to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

struct adrv9025_bf_register {
    uint16_t offset;
    uint8_t mask;
};

struct adrv9025_bf_field {
    const uint32_t *bases;  // the block's valid base addresses
    uint8_t baseCount;
    const adrv9025_bf_register *registers;
    uint8_t registerCount;
};

// The accessor's own name, and its refusal of a base address ("Invalid <name> Address"), both
// static texts the error record can point at.
struct adrv9025_bf_names {
    const char *name;
    const char *invalidBase;
};

int32_t adrv9025_BfFieldSet(adrv9025_device *device, const adrv9025_bf_names &names, const adrv9025_bf_field &field,
                            uint32_t baseAddr, uint32_t index, uint64_t value);
// On success *value holds the field right-aligned; on failure it is left as it was.
int32_t adrv9025_BfFieldGet(adrv9025_device *device, const adrv9025_bf_names &names, const adrv9025_bf_field &field,
                            uint32_t baseAddr, uint32_t index, uint64_t *value);
