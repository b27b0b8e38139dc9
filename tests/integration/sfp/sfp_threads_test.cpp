// Threads on the SFP link: a receive's mask sequence beside another thread's commands on the same
// device, and a device opened and closed while another device streams. Run under the thread
// sanitizer too.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "links/rx_mask.h"
#include "sfp_fixture.h"

namespace tamlo::test {
namespace {

using Radio = sim::SfpRadio;

class SfpThreads : public SfpTest {
protected:
    // A second radio on another free address of the same range.
    std::unique_ptr<Radio> second_radio(std::string *address) {
        std::string error;
        for (unsigned i = 0; i < 9 * 254; ++i) {
            const unsigned n = static_cast<unsigned>((std::hash<std::string>{}(address_) + 7919 * (i + 1)) % (9 * 254));
            *address = "127.0." + std::to_string(1 + n / 254) + "." + std::to_string(1 + n % 254);
            if (*address == address_) continue;
            auto radio = std::make_unique<Radio>(*address, Radio::Options{});
            if (radio->start(&error)) return radio;
        }
        ADD_FAILURE() << "no second loopback address: " << error;
        return nullptr;
    }

    int receive(transport_handle *t, uint32_t mask, uint32_t n) {
        std::vector<std::vector<uint32_t>> store(16);
        void *bufs[16] = {};
        for (unsigned c = 0; c < 16; ++c)
            if (mask >> c & 1u) {
                store[c].assign(n, 0);
                bufs[c] = store[c].data();
            }
        uint64_t ts = 0;
        return sfp_stream_recv_data3(t, bufs, n, mask, &ts);
    }
};

TEST_F(SfpThreads, MaskSequencesAndAnotherThreadsCommandsShareTheConnection) {
    start_radio();
    ASSERT_NE(open(), nullptr);
    uint32_t v = 1234;
    ASSERT_EQ(sfp_cmd_send(th(), 1, 50, &v, 4), 0);
    std::atomic<int> wrong{0};
    std::thread caller([&] {
        for (int i = 0; i < 200; ++i) {
            uint32_t got = 0;
            if (sfp_cmd_send_then_recv(th(), 1, 50, &got, 4, 0) != 0 || got != 1234) ++wrong;
        }
    });
    // Every call changes the mask, so every call runs the whole sequence.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(receive(th(), i % 2 ? 0x3 : 0x1, 1024), 1024) << "call " << i;
    caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SfpThreads, OpenAndCloseBesideAStreamOnAnotherDevice) {
    start_radio();
    ASSERT_NE(open(), nullptr);
    std::string other;
    auto radio2 = second_radio(&other);
    ASSERT_NE(radio2, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, calls{0};
    std::thread streamer([&] {
        while (!stop.load()) {
            if (receive(th(), 0x3, 2048) != 2048) ++bad;
            ++calls;
        }
    });
    for (int i = 0; i < 20; ++i) {
        tamlo_device *d = tamlo_open_device(("sfp:" + other).c_str());
        ASSERT_NE(d, nullptr) << "open " << i;
        EXPECT_EQ(rxmask::attached_frame(d->transport), kDefaultRecvFrame);
        uint32_t channels = 0;
        EXPECT_EQ(d->transport->ops.cmd_send_then_recv(d->transport, 0, 103, &channels, 4, 0), 0);
        tamlo_close_device(d);
    }
    while (calls.load() < 3) std::this_thread::yield();
    stop = true;
    streamer.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tamlo::test
