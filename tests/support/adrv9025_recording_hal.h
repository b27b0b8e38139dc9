// A recording stand-in for the transceiver's platform hooks: every SPI hook call is kept as its
// transmit bytes, reads answer from a register map, and each hook's results can be queued.
// Installed for the object's life (the hooks it replaced come back after).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace tamlo_test {

class RecordingHal {
public:
    struct Call {
        bool read;
        void *handle;
        std::vector<uint8_t> tx;
    };

    RecordingHal();
    ~RecordingHal();
    RecordingHal(const RecordingHal &) = delete;
    RecordingHal &operator=(const RecordingHal &) = delete;

    std::vector<Call> calls;
    // Transmit bytes of every call, in order.
    std::vector<std::vector<uint8_t>> frames() const;
    // What a read of an address answers (unlisted: 0).
    std::map<uint16_t, uint8_t> registers;
    // Results of the next SPI write / read calls (then 0).
    std::deque<int32_t> write_results, read_results;
    // When set, a write call overwrites its buffer with this byte after taking the bytes, as a
    // full-duplex transfer receiving into it does.
    bool scribble = false;
    uint8_t scribble_byte = 0xA5;

    std::vector<uint32_t> waits_us;
    std::vector<uint8_t> resets;
    int32_t wait_result = 0, open_result = 0, reset_result = 0, verify_result = 0;
    int verify_calls = 0, open_calls = 0;

    static RecordingHal *current();

private:
    void *saved_[6];
};

}  // namespace tamlo_test
