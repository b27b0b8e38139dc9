// Who holds a sub-device: the per-device lock file keeps other processes away, and a table of
// the sub-devices this process holds refuses a second open inside it. A non-zero sub_id counts
// as sub-device 1 (both name the same half of the huge page and the same ring bank).
#pragma once

#include <cstdint>
#include <string>

namespace tamlo::pcies {

// Takes (id, half) for this process; false, logged, when this process already holds it.
bool claim_subdevice(uint32_t id, uint32_t half);
void release_subdevice(uint32_t id, uint32_t half);

std::string lock_file_path(uint32_t id, uint32_t half);

// Opens the lock file without following a link, takes its open-file-description lock and writes
// the owner line. Returns the descriptor. Ends the process with status 1 when the file cannot be
// opened or locked (another process holds it: "Another instance using the sdr<id>.<half> is
// running.").
int take_lock_file(uint32_t id, uint32_t half);

}  // namespace tamlo::pcies
