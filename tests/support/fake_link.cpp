/*
 * Stands in for a real link during a test. Constructing a fake puts its entry in the dispatch
 * table; a start through that entry fills the handle's ops with functions that record their calls
 * in the current fake. Commands answer from the reply queue, stream calls from the test's
 * callbacks or with 0. These functions find their fake through the static current pointer, so one
 * fake serves at a time and must still exist whenever a device calls them.
 */
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tamlo::test {

FakeLink *FakeLink::current = nullptr;

namespace {

// Recording the call and taking its reply happen under one lock, so concurrent commands never
// share a reply. A reply shorter than the value changes only its first bytes: 2 reply bytes leave
// the last 2 of a 4-byte value as they were.
int answer(RecordedCall call, void *value, uint32_t width) {
    FakeLink &f = *FakeLink::current;
    std::lock_guard<std::mutex> g(f.mutex);
    f.calls.push_back(std::move(call));
    if (f.replies.empty()) return 0;
    Reply r = f.replies.front();
    f.replies.pop_front();
    if (value != nullptr && !r.value.empty()) std::memcpy(value, r.value.data(), std::min<size_t>(width, r.value.size()));
    return r.result;
}

std::vector<uint8_t> bytes_of(const void *value, uint32_t width) {
    std::vector<uint8_t> v;
    // A null value or one over 64 bytes is recorded as no bytes; the call's width still holds the
    // size asked for.
    if (value != nullptr && width <= 64) v.assign(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + width);
    return v;
}

int fake_cmd_send(transport_handle *, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    RecordedCall c;
    c.slot = "cmd_send";
    c.chip = chip;
    c.cmd = cmd;
    c.value = bytes_of(value, width);
    c.width = width;
    return answer(std::move(c), nullptr, 0);
}

int fake_cmd_recv(transport_handle *, uint8_t chip, uint8_t cmd, void *value, uint32_t width, uint8_t send_value) {
    RecordedCall c;
    c.slot = "cmd_send_then_recv";
    c.chip = chip;
    c.cmd = cmd;
    // Taken before answer() writes the reply over the same buffer.
    c.value = bytes_of(value, width);
    c.width = width;
    c.send_value = send_value;
    return answer(std::move(c), value, width);
}

int fake_recv3(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *ts) {
    FakeLink &f = *FakeLink::current;
    RecordedCall c;
    c.slot = "stream_recv3";
    c.n = n;
    c.mask = mask;
    {
        // The lock covers just the recording, so a callback may block or take the mutex itself.
        std::lock_guard<std::mutex> g(f.mutex);
        f.calls.push_back(c);
    }
    if (f.on_recv3_th) return f.on_recv3_th(th, buffers, n, mask, ts);
    return f.on_recv3 ? f.on_recv3(buffers, n, mask, ts) : 0;
}

int fake_send3(transport_handle *, void **buffers, uint32_t n, uint32_t mask, uint64_t ts, int flag) {
    FakeLink &f = *FakeLink::current;
    RecordedCall c;
    c.slot = "stream_send3";
    c.n = n;
    c.mask = mask;
    c.timestamp = ts;
    c.flag = flag;
    {
        std::lock_guard<std::mutex> g(f.mutex);
        f.calls.push_back(c);
    }
    return f.on_send3 ? f.on_send3(buffers, n, mask, ts, flag) : 0;
}

int fake_start(transport_handle *th) {
    FakeLink &f = *FakeLink::current;
    ++f.starts;
    f.handle = th;
    // A failed start still counts and keeps the handle, but installs no ops.
    if (f.start_result < 0) return f.start_result;
    th->priv = &f;
    th->ops = unsupported_ops();
    th->ops.cmd_send = fake_cmd_send;
    th->ops.cmd_send_then_recv = fake_cmd_recv;
    th->ops.stream_recv3 = fake_recv3;
    th->ops.stream_send3 = fake_send3;
    if (th->interface == INTERFACE_SFP) {
        auto *p = static_cast<sfp_open_param *>(th->open_param);
        p->nchips = f.nchips;
        p->nsubdev = f.nsubdev;
    } else if (th->interface == INTERFACE_PCIEX || th->interface == INTERFACE_PCIES) {
        auto *p = static_cast<pciex_open_param *>(th->open_param);
        p->nchips = f.nchips;
        p->nsubdev = f.nsubdev;
    }
    return 0;
}

int fake_end(transport_handle *th) {
    FakeLink &f = *FakeLink::current;
    ++f.ends;
    // The record must still be readable here.
    if (th->open_param != nullptr && th->interface == INTERFACE_SFP)
        (void)static_cast<volatile uint8_t *>(th->open_param)[0];
    // For this kind the end function frees the parameters, so they must come from malloc and not
    // be touched afterwards.
    if (th->interface == INTERFACE_PCIES) std::free(th->open_param);
    return 0;
}

}  // namespace

FakeLink::FakeLink(uint32_t kind) : kind_(kind), entry_{fake_start, fake_end} {
    current = this;
    tamlo::transport::override_link(kind_, &entry_);
}

FakeLink::~FakeLink() {
    tamlo::transport::override_link(kind_, nullptr);
    current = nullptr;
}

tamlo_device *open_fake(FakeLink &link, const char *open_string) {
    (void)link;
    tamlo_device *d = tamlo_open_device(open_string);
    EXPECT_NE(d, nullptr) << open_string;
    return d;
}

}  // namespace tamlo::test
