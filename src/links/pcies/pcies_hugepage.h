// The huge page of DMA rings: hugetlbfs at /dev/hugepages with 1 GiB pages, the shared file
// mapping, and the physical addresses the card is told.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace tamlo::pcies {

// Makes sure a hugetlbfs is mounted (mounting one when /proc/self/mounts shows none) and that
// /dev/hugepages gives 1 GiB pages. -1, logged, when the page size is not 1 GiB.
int prepare_hugetlbfs();

// Opens (creating) "/dev/hugepages/hugepage_buf<id>", sizes it to 1 GiB and maps it shared and
// populated. nullptr, logged, on failure.
std::unique_ptr<platform::SharedMemory> map_hugepage(uint32_t id);

// The physical address behind a virtual address of this process, or 0 (logged).
uint64_t get_physical_address(const void *virt);

// The physical address of `base` when [base, base + length) is one physically contiguous range
// at slot granularity (every slot start and the last byte where they should be); 0, logged,
// otherwise, or when any address reads 0.
uint64_t contiguous_physical(const uint8_t *base, uint64_t length);

}  // namespace tamlo::pcies
