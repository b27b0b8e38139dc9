// A recording link for tests: installed in the dispatch table for one kind, it records every
// command and stream call and answers from scripted replies.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "links/transport.h"

namespace tamlo::test {

struct RecordedCall {
    std::string slot;        // "cmd_send", "cmd_send_then_recv", "stream_recv3", ...
    uint8_t chip = 0;
    uint8_t cmd = 0;
    std::vector<uint8_t> value;  // the value bytes as the link received them
    uint32_t width = 0;
    uint8_t send_value = 0;
    uint32_t n = 0;          // stream calls: n or count
    uint32_t mask = 0;       // stream calls: mask (or channel)
    uint64_t timestamp = 0;  // stream calls: timestamp value (sends)
    int flag = 0;
};

struct Reply {
    int result = 0;
    std::vector<uint8_t> value;  // bytes written over the caller's value (gets)
};

class FakeLink {
public:
    // Installs this fake for `kind` until destroyed.
    explicit FakeLink(uint32_t kind = INTERFACE_SFP);
    ~FakeLink();
    FakeLink(const FakeLink &) = delete;
    FakeLink &operator=(const FakeLink &) = delete;

    std::vector<RecordedCall> calls;
    std::deque<Reply> replies;   // consumed by commands in order; empty: result 0, value untouched
    int start_result = 0;
    int starts = 0, ends = 0;
    uint8_t nchips = 2, nsubdev = 1;  // written back into the open parameters (kinds 1, 3, 5)
    // Stream slots may be scripted; defaults return 0.
    std::function<int(void **, uint32_t, uint32_t, uint64_t *)> on_recv3;
    std::function<int(void **, uint32_t, uint32_t, uint64_t, int)> on_send3;
    // Like on_recv3 with the device's transport handle (several devices on one fake); wins when set.
    std::function<int(transport_handle *, void **, uint32_t, uint32_t, uint64_t *)> on_recv3_th;
    std::mutex mutex;  // recording is safe from several threads (capture workers)
    transport_handle *handle = nullptr;  // the handle of the last start

    static FakeLink *current;

private:
    uint32_t kind_;
    link_entry entry_;
};

// Opens a device of the fake's kind with a plain open string and returns it (asserting success).
tamlo_device *open_fake(FakeLink &link, const char *open_string = "sfp:127.0.0.1");

}  // namespace tamlo::test
