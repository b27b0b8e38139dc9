/*
 * Carries out bus transactions: address() opens one, write_byte() moves the pointer or stores
 * data, and stop() records the write and starts the busy time. The pointer outlives the
 * transaction, so a read continues where a write left it.
 */
#include "sim/chips/eeprom.h"

namespace sim {

Eeprom::Eeprom(VirtualClock *clock, size_t size) : clock_(clock), content_(size, 0xFF) {}

bool Eeprom::address(bool read) {
    if (absent_ || (read && nack_reads_)) return false;
    if (clock_ && clock_->now_ns() < busy_until_) return false;  // inside its write cycle
    writing_ = !read;
    // Starting again without stop() drops the earlier bytes from the record, but the pointer they
    // set remains.
    pending_.clear();
    return true;
}

bool Eeprom::write_byte(uint8_t byte) {
    if (nack_data_) return false;
    pending_.push_back(byte);
    if (pending_.size() == 2) pointer_ = static_cast<uint16_t>(pending_[0] << 8 | pending_[1]);
    if (pending_.size() > 2) {
        content_[pointer_ % content_.size()] = byte;
        pointer_ = static_cast<uint16_t>(pointer_ + 1);
    }
    return true;
}

uint8_t Eeprom::read_byte(bool master_ack) {
    (void)master_ack;
    const uint8_t b = content_[pointer_ % content_.size()];
    pointer_ = static_cast<uint16_t>(pointer_ + 1);
    return b;
}

void Eeprom::stop() {
    if (writing_ && !pending_.empty()) {
        writes_.push_back(pending_);
        if (pending_.size() > 2 && clock_) busy_until_ = clock_->now_ns() + kWriteCycleNs;
    }
    writing_ = false;
    pending_.clear();
}

}  // namespace sim
