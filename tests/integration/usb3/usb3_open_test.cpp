// Opening USB 3 devices: running and bootloader devices, the firmware download on the wire, the
// slow-link retry, every way an open can fail, and the helpers around the device list.
#include <functional>

#include "fx3_firmware_image.h"
#include "fx3_firmware_layout.h"
#include "usb3_fixture.h"

namespace usb3test {
namespace {

using tamlo::test::StdoutCapture;

// A device that already runs its firmware at SuperSpeed needs neither a download nor a link reset,
// so the open sends a single 16-byte command. The test holds the printed lines, the one record and
// the claim against that, then closes so that the teardown counters can return to zero.
TEST_F(Usb3Test, OpensRunningDeviceAndSendsOnlyTheBurstLength) {
    Fx3Device &dev = bus->add(Mode::running, LIBUSB_SPEED_SUPER);
    StdoutCapture out;
    tamlo_device *d = tamlo_open_device("usb3:0");
    // The captured text is taken before the assertions, so a failed open can print what the
    // library wrote.
    const std::string text = out.text();
    ASSERT_NE(d, nullptr) << text;
    EXPECT_EQ(d->nchips, 1);
    EXPECT_EQ(d->nsubdev, 1);
    for (const char *line : {"Found a USB SDR device with firmware.\n", "TAMLO usb init successfully!\n",
                             "TAMLO get device successfully!\n", "The usb speed is 5000 Mbit/s (USB SuperSpeed)\n",
                             "samples stream format is s16\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Absence of this line shows that the reset branch was not entered; the slow-link test counts
    // the same line to show that it ran once.
    EXPECT_EQ(text.find("Trying to reverse"), std::string::npos);
    ASSERT_EQ(dev.commands().size(), 1u);
    // The value is little-endian after the eight leading bytes, so 0x4000 ends the record as 00 40
    // followed by six zero bytes.
    EXPECT_EQ(dev.commands()[0], record(46, 1, 0, 0x4000));
    EXPECT_NE(dev.claimed_by, nullptr);
    EXPECT_EQ(bus->contexts, 1);  // the device's own, until close
    tamlo_close_device(d);
}

// The expected control transfers are built from the layout table and compared one by one with
// those the device recorded. The device then has to come back as a running one and pass through
// the ordinary open, all within the single call.
TEST_F(Usb3Test, DownloadsTheImageChunkByChunkThenOpensTheRebootedDevice) {
    Fx3Device &dev = bus->add(Mode::bootloader, LIBUSB_SPEED_SUPER);
    // The address is saved now because the reboot gives the device a new one; the reference itself
    // stays usable for the checks after the open.
    const uint8_t boot_address = dev.address();
    StdoutCapture out;
    tamlo_device *d = tamlo_open_device("usb3:0,format:float");
    const std::string text = out.text();
    ASSERT_NE(d, nullptr) << text;

    // Every section in 4096-byte chunks at consecutive addresses, each written then read back,
    // then the jump to the entry address.
    std::vector<sim::usb::ControlRecord> want;
    for (const auto &s : fx3_layout::sections) {
        for (uint32_t done = 0; done < s.bytes; done += 4096) {
            const uint32_t a = s.address + done;
            // The last chunk of a section carries just what is left: 80000 bytes leave 80000 - 19
            // * 4096 = 2176. The cast loses nothing, since n is at most 4096.
            const auto n = static_cast<uint16_t>(std::min<uint32_t>(4096, s.bytes - done));
            // A control request has two 16-bit fields for the 32-bit address: the low half goes in
            // the value and the high half in the index, so 0x40003000 would travel as 0x3000 and
            // 0x4000. The last two numbers are the length asked for and the result, equal for a
            // complete transfer.
            want.push_back({0x40, 0xA0, static_cast<uint16_t>(a & 0xFFFF), static_cast<uint16_t>(a >> 16), n, n});
            want.push_back({0xC0, 0xA0, static_cast<uint16_t>(a & 0xFFFF), static_cast<uint16_t>(a >> 16), n, n});
        }
    }
    // The jump is the same write request with no data, which is why its length and result are both
    // 0. It has no read-back after it.
    want.push_back({0x40, 0xA0, static_cast<uint16_t>(fx3_layout::entry & 0xFFFF),
                    static_cast<uint16_t>(fx3_layout::entry >> 16), 0, 0});
    const auto &got = dev.controls();
    // The sizes must match before the loop, which indexes both lists by the same i.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].request_type, want[i].request_type);
        EXPECT_EQ(got[i].request, want[i].request);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].length, want[i].length);
        EXPECT_EQ(got[i].result, want[i].result);
    }
    // One entry per control transfer, the final jump included, each with a time-out of 1000 ms.
    EXPECT_EQ(dev.control_timeouts, std::vector<unsigned>(want.size(), 1000u));
    // The transfer records hold addresses and lengths but no contents, so the bytes that reached
    // the device's memory are compared with the image separately, section by section.
    for (const auto &s : fx3_layout::sections) {
        const std::vector<uint8_t> mem = dev.memory(s.address, s.bytes);
        EXPECT_EQ(0, std::memcmp(mem.data(), SlaveFifoSync_sdk13_16k_x2 + s.offset, s.bytes)) << s.address;
    }
    EXPECT_EQ(dev.boots(), 1u);
    EXPECT_EQ(dev.mode(), Mode::running);
    EXPECT_NE(dev.address(), boot_address);
    for (const char *line : {"Found a USB SDR device need to download firmware ...\n", "Firmware checksum OK.\n",
                             "Firmware configuration success!\n", "samples stream format is f32\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The commands start after the reboot. The device was added at SuperSpeed, so the list is the
    // same as for a device that was running from the start.
    EXPECT_EQ(dev.commands(), (std::vector<std::vector<uint8_t>>{record(46, 1, 0, 0x4000)}));
    tamlo_close_device(d);
}

// The indexes follow from each chunk being a write and a read-back: entries 0 and 1 are the first
// section, 2 to 39 the nineteen whole chunks of the second, 40 and 41 its short last chunk.
TEST_F(Usb3Test, DownloadChunksFollowEachSectionsLength) {
    // The first section is one short chunk (3840 bytes); the second, 80000 bytes, is 19 whole
    // chunks and one of 2176 bytes at address + 19 * 4096.
    ASSERT_EQ(fx3_layout::sections[0].bytes, 3840u);
    // The literal indexes and lengths below hold only for these section sizes, so a firmware image
    // with another layout stops here instead of failing further down.
    ASSERT_EQ(fx3_layout::sections[1].bytes, 80000u);
    Fx3Device &dev = bus->add(Mode::bootloader);
    // With 0xFF for both the bus and the address the call takes the only bootloader there is, so
    // no numbers have to be looked up.
    ASSERT_EQ(usb3_load_fw_from_bootloader(0xFF, 0xFF), 0);
    const auto &c = dev.controls();
    // 2 + 2 * 20 = 42 transfers cover both sections; more may follow, and index 41 has to exist.
    ASSERT_GE(c.size(), 42u);
    EXPECT_EQ(c[0].length, 3840);
    EXPECT_EQ(c[1].length, 3840);
    // The even indexes are the writes, so k = 18 looks at entry 38, the last whole chunk.
    for (int k = 0; k < 19; ++k) EXPECT_EQ(c[2 + 2 * k].length, 4096) << k;
    EXPECT_EQ(c[40].length, 2176);
    EXPECT_EQ(c[41].length, 2176);
    const uint32_t last = fx3_layout::sections[1].address + 19 * 4096;
    EXPECT_EQ(c[40].value, last & 0xFFFF);
    EXPECT_EQ(c[40].index, last >> 16);
}

// Both devices are bootloaders, so the address decides which one is downloaded to. The first has
// to stay without a single control transfer, because even one write would show that the wrong
// device had been opened.
TEST_F(Usb3Test, DownloadByBusAndAddressPicksThatDeviceOnly) {
    Fx3Device &first = bus->add(Mode::bootloader);
    Fx3Device &second = bus->add(Mode::bootloader);
    ASSERT_EQ(usb3_load_fw_from_bootloader(second.bus_number(), second.address()), 0);
    EXPECT_EQ(first.controls().size(), 0u);
    EXPECT_EQ(second.boots(), 1u);
    EXPECT_EQ(usb3_load_fw_from_bootloader(1, 0x7F), -7);  // nothing at that address
    EXPECT_EQ(usb3_load_fw_from_bootloader(9, 0xFF), -7);  // nothing on that bus
}

// The jump may end with the device dropping off the bus before it answers. An I/O error, a missing
// device and a stall therefore count as a successful boot, while a time-out and "not found" are
// handed back to the caller unchanged.
TEST_F(Usb3Test, ExecuteResults) {
    struct Case {
        int result;
        int download;
        const char *line;
    };
    const Case cases[] = {
        {0, 0, "Booting new FW.\n"},
        {LIBUSB_ERROR_IO, 0, "Device returned IO error due to FW boot.\n"},
        {LIBUSB_ERROR_NO_DEVICE, 0, "Device returned IO error due to FW boot.\n"},
        {LIBUSB_ERROR_PIPE, 0, "Device returned IO error due to FW boot.\n"},
        {LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_TIMEOUT, "Failed to exec firmware: No devices available\n:"},
        {LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_NOT_FOUND, "Failed to exec firmware: File or device I/O failure\n:"},
    };
    // The level is not part of what the fixture resets, so it is raised for the loop and set to
    // LOG_INFO again after it.
    tamlo_set_log_level(LOG_DEBUG);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        // Devices of earlier cases stay on the same bus, so each case names its own device by bus
        // number and address instead of passing 0xFF.
        Fx3Device &dev = bus->add(Mode::bootloader);
        // The override has its own switch, so a result of 0 can be forced like the others.
        dev.faults.execute_override = true;
        dev.faults.execute_result = c.result;
        StdoutCapture out;
        EXPECT_EQ(usb3_load_fw_from_bootloader(dev.bus_number(), dev.address()), c.download);
        const std::string text = out.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // The status line is expected for each nonzero result, including the three that the
        // download still reports as 0.
        if (c.result != 0) {
            char status[64];
            std::snprintf(status, sizeof status, "lusb_control_transfer failed: status = %d\n", c.result);
            EXPECT_NE(text.find(status), std::string::npos) << text;
        }
    }
    tamlo_set_log_level(LOG_INFO);
}

// The first pass finds a HighSpeed link, sends command 45 and starts over; the second pass takes
// whatever speed it finds. Without that limit a device on a slow port would be reset again and
// again and the open would not end.
TEST_F(Usb3Test, SlowLinkIsResetOnceThenAccepted) {
    struct Case {
        int after_reset;
        uint64_t burst;
        const char *speed_line;
    };
    for (const Case c : {Case{LIBUSB_SPEED_SUPER, 0x4000, "The usb speed is 5000 Mbit/s (USB SuperSpeed)\n"},
                         Case{LIBUSB_SPEED_HIGH, 0x2000, "The usb speed is 480 Mbit/s (USB HighSpeed)\n"}}) {
        SCOPED_TRACE(c.after_reset);
        // A bus of its own for each case keeps "usb3:0" pointing at this case's device. The
        // fixture's teardown looks at the fixture's own bus, so the counters of this one are
        // checked inside the loop.
        sim::usb::UsbBusScope local;
        Fx3Device &dev = local->add(Mode::running, LIBUSB_SPEED_HIGH);
        dev.speed_after_reset = c.after_reset;
        const uint64_t t0 = now_ms();
        StdoutCapture out;
        tamlo_device *d = tamlo_open_device("usb3:0");
        const std::string text = out.text();
        ASSERT_NE(d, nullptr) << text;
        // Command 46 appears once, after 45: the first pass stops at the reset and sends no burst
        // length. The second pass picks 0x4000 for SuperSpeed and 0x2000 for HighSpeed.
        EXPECT_EQ(dev.commands(), (std::vector<std::vector<uint8_t>>{record(45, 1, 0, 0), record(46, 1, 0, c.burst)}));
        // A plain find would not tell one reset from two, so the occurrences are counted, each
        // search starting one character past the last hit.
        size_t trying = 0;
        for (size_t at = text.find("Trying to reverse usb link status ...\n"); at != std::string::npos;
             at = text.find("Trying to reverse usb link status ...\n", at + 1))
            ++trying;
        EXPECT_EQ(trying, 1u);
        // This line comes from the first pass in both cases, as the device starts at HighSpeed;
        // the case's own line tells what the second pass saw.
        EXPECT_NE(text.find("The usb speed is 480 Mbit/s (USB HighSpeed)\n"), std::string::npos);
        EXPECT_NE(text.find(c.speed_line), std::string::npos);
        // Two scans with 1 s each, the 2 s after the reset, the closing 1 s.
        EXPECT_GE(now_ms() - t0, 5000u);
        // Two passes ran, yet one handle and one context remain, so the first pass must have given
        // its own back before the second began.
        EXPECT_EQ(local->open_handles, 1);
        EXPECT_EQ(local->contexts, 1);
        EXPECT_EQ(lock_uses(), 1);  // one start of the lock for the open, the first pass's undone
        tamlo_close_device(d);
        EXPECT_EQ(lock_uses(), 0);
        EXPECT_EQ(local->contexts, 0);
        EXPECT_EQ(local->open_handles, 0);
        EXPECT_EQ(local->claimed, 0);
        EXPECT_EQ(local->device_refs, 0);
    }
}

// The speed after a reset equals the speed before it, so a slow code stays slow and shows both
// commands. SuperSpeedPlus counts as fast and skips the reset but still gets 0x2000, as only plain
// SuperSpeed gets 0x4000 in these tests.
TEST_F(Usb3Test, SpeedCodesAtOpen) {
    struct Case {
        int speed;
        const char *line;
        std::vector<std::vector<uint8_t>> commands;
    };
    const Case cases[] = {
        // A code above the name table: a fast link, printed as unknown, the smaller burst.
        {LIBUSB_SPEED_SUPER_PLUS, "The usb speed is Unknown\n", {record(46, 1, 0, 0x2000)}},
        {LIBUSB_SPEED_FULL, "The usb speed is 12 Mbit/s (USB FullSpeed)\n",
         {record(45, 1, 0, 0), record(46, 1, 0, 0x2000)}},
        {LIBUSB_SPEED_UNKNOWN, "The usb speed is Unknown\n", {record(45, 1, 0, 0), record(46, 1, 0, 0x2000)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        sim::usb::UsbBusScope local;
        Fx3Device &dev = local->add(Mode::running, c.speed);
        dev.speed_after_reset = c.speed;
        StdoutCapture out;
        Opened o;
        ASSERT_EQ(o.open(0, FORMAT_S16, 7680), 0);
        EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
        EXPECT_EQ(dev.commands(), c.commands);
        // The explicit close is needed because the destructor would run only at the end of the
        // iteration, after the lock count has been read.
        o.close();
        EXPECT_EQ(lock_uses(), 0);
    }
}

// Each case breaks the open at a different step and expects a null device, the message of that
// step, and every counter back at zero. A new step that takes a resource in the open path needs a
// case here that fails just after it.
TEST_F(Usb3Test, OpenFailuresReleaseEverything) {
    struct Case {
        const char *name;
        std::function<void(sim::usb::UsbBus &)> setup;
        const char *open_string;
        const char *out_line;  // on standard output
        const char *err_line;  // on standard error ("" : none checked)
    };
    const char *const get_failed = "TAMLO get usb device failed! Please check the usb device connection!\n";
    const char *const init_failed = "TAMLO usb initial unsuccessfully!\n";
    // The setup runs on an empty bus before the open. The "index 8" case adds nine devices, so the
    // device does exist and it is the index itself that is refused; in "index beyond the devices"
    // the index is fine and the device is missing.
    const std::vector<Case> cases = {
        {"no device", [](auto &) {}, "usb3:0", get_failed, ""},
        {"index beyond the devices", [](auto &b) { b.add(Mode::running); }, "usb3:1", get_failed, ""},
        {"index 8", [](auto &b) { for (int i = 0; i < 9; ++i) b.add(Mode::running); }, "usb3:8", get_failed, ""},
        {"frame length 0", [](auto &b) { b.add(Mode::running); }, "usb3:0,nsamples_recv_frame:0",
         "the receive frame length 0 is not supported", ""},
        {"libusb_init", [](auto &b) { b.add(Mode::running); b.init_error = LIBUSB_ERROR_OTHER; }, "usb3:0",
         "libusb_init error!\n", ""},
        {"device list", [](auto &b) { b.add(Mode::running); b.list_error = LIBUSB_ERROR_NO_MEM; }, "usb3:0",
         "libusb_get_device_list error!\n", ""},
        {"descriptor", [](auto &b) { b.add(Mode::running).faults.descriptor_error = LIBUSB_ERROR_IO; }, "usb3:0",
         init_failed, "failed to get device descriptor"},
        {"corrupted read-back", [](auto &b) { b.add(Mode::bootloader).faults.corrupt_readback = 3; }, "usb3:0",
         "does not match what was written", "An unexpected error occurred\n"},
        {"short read-back", [](auto &b) { b.add(Mode::bootloader).faults.short_readback = 0; }, "usb3:0",
         "Failed to read back FW chunk (3839)\n", "Unknown error code\n"},
        // A read-back that moves nothing is a failed read-back, not a compare against a stale buffer.
        {"empty read-back", [](auto &b) {
             // Read-back 0 in the case above reports 3839, one byte short of the first chunk's
             // 3840. Here the count is set to 0 as well, and the message has to show -1, because a
             // 0 passed on as it stands would look like success.
             auto &d = b.add(Mode::bootloader);
             d.faults.short_readback = 2;
             d.faults.short_readback_bytes = 0;
         }, "usb3:0", "Failed to read back FW chunk (-1)\n", "An unexpected error occurred\n"},
        {"short write", [](auto &b) {
             // A positive count below the chunk length is a failure too, so the code cannot test
             // for negative results alone.
             auto &d = b.add(Mode::bootloader);
             d.faults.write_result_at = 1;
             d.faults.write_result = 100;
         }, "usb3:0", "Failed to write FW chunk (100)\n", "Unknown error code\n"},
        {"failed write", [](auto &b) {
             // A libusb error is passed through as it is: LIBUSB_ERROR_PIPE is -9, the number in
             // the expected line.
             auto &d = b.add(Mode::bootloader);
             d.faults.write_result_at = 0;
             d.faults.write_result = LIBUSB_ERROR_PIPE;
         }, "usb3:0", "Failed to write FW chunk (-9)\n", "Misaligned flash access\n"},
        {"bootloader open", [](auto &b) { b.add(Mode::bootloader).faults.open_error = LIBUSB_ERROR_ACCESS; },
         "usb3:0", "Failed to open device: LIBUSB_ERROR_ACCESS\n", "Invalid operation or parameter\n"},
        {"bootloader claim", [](auto &b) { b.add(Mode::bootloader).faults.claim_error = LIBUSB_ERROR_BUSY; },
         "usb3:0", "Failed to claim interface: LIBUSB_ERROR_BUSY\n", ""},
        {"running open", [](auto &b) { b.add(Mode::running).faults.open_error = LIBUSB_ERROR_ACCESS; }, "usb3:0",
         get_failed, "libusb_open"},
        {"running claim", [](auto &b) { b.add(Mode::running).faults.claim_error = LIBUSB_ERROR_BUSY; }, "usb3:0",
         get_failed, ""},
        {"configuration", [](auto &b) { b.add(Mode::running).faults.config_error = LIBUSB_ERROR_IO; }, "usb3:0",
         get_failed, ""},
        {"link reset", [](auto &b) { b.add(Mode::running, LIBUSB_SPEED_HIGH).queue_fault(0x02, {BulkFault::stall}); },
         "usb3:0", "init_interface_usb3 Reset usb3 failed\n", ""},
        {"device gone after the reset", [](auto &b) {
             // The reset itself succeeds here. The failure comes from the second scan, which looks
             // a few seconds later while the device stays away for 10 s of virtual time.
             auto &d = b.add(Mode::running, LIBUSB_SPEED_HIGH);
             d.reenumerate_delay_ns = 10'000'000'000;  // not back in time for the second scan
         }, "usb3:0", get_failed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::usb::UsbBusScope local;
        c.setup(*local);
        ::testing::internal::CaptureStderr();
        // Both streams are captured around the open alone and read back before the checks, so one
        // case's messages cannot satisfy the next one.
        StdoutCapture out;
        tamlo_device *d = tamlo_open_device(c.open_string);
        const std::string text = out.text();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(d, nullptr);
        // An open that succeeds by mistake is still closed, so it fails this case without also
        // upsetting the lock count of the following ones.
        if (d != nullptr) tamlo_close_device(d);
        EXPECT_NE(text.find(c.out_line), std::string::npos) << text;
        EXPECT_NE(text.find("Can not init interface.\n"), std::string::npos);
        if (*c.err_line != '\0') {
            EXPECT_NE(err.find(c.err_line), std::string::npos) << err;
        }
        EXPECT_EQ(local->contexts, 0);
        EXPECT_EQ(local->device_refs, 0);
        EXPECT_EQ(local->open_handles, 0);
        EXPECT_EQ(local->claimed, 0);
        EXPECT_EQ(local->list_allocations, 0);
        EXPECT_EQ(local->config_descriptors, 0);
        EXPECT_EQ(lock_uses(), 0);
    }
}

// 30720 is cut to 7680, 100 is kept, and 0 is refused. Each good open sits in a block of its own,
// so its destructor gives the device back before the next open claims it.
TEST_F(Usb3Test, FrameLengthIsCutTo7680AndZeroTouchesNoDevice) {
    bus->add(Mode::running);
    {
        Opened o;
        ASSERT_EQ(o.open(0, FORMAT_S16, 30720), 0);
        EXPECT_EQ(o.h()->nsamples_recv_frame, 7680u);
    }
    {
        Opened o;
        ASSERT_EQ(o.open(0, FORMAT_S16, 100), 0);
        EXPECT_EQ(o.h()->nsamples_recv_frame, 100u);
    }
    // The count is taken after the two good opens. If it has not moved after the refused one, the
    // length was checked before libusb was started at all.
    const int inits = bus->inits;
    Opened o;
    EXPECT_NE(o.open(0, FORMAT_S16, 0), 0);
    EXPECT_EQ(bus->inits, inits);
}

// The order matters: the link reset comes first, then command 82 with value 1 for the 8-bit
// format, then the burst length. Command 82 goes out once, so the pass that ends in the reset does
// not send it.
TEST_F(Usb3Test, EightBitWireFormatIsSwitchedOnAtOpen) {
    Fx3Device &dev = bus->add(Mode::running, LIBUSB_SPEED_HIGH);
    dev.speed_after_reset = LIBUSB_SPEED_HIGH;
    StdoutCapture out;
    Opened o;
    ASSERT_EQ(o.open(0, FORMAT_S8, 7680), 0);
    EXPECT_NE(out.text().find("samples stream format is s8\n"), std::string::npos);
    EXPECT_EQ(dev.commands(), (std::vector<std::vector<uint8_t>>{record(45, 1, 0, 0), record(82, 1, 0, 1),
                                                                 record(46, 1, 0, 0x2000)}));
    EXPECT_TRUE(dev.wire8());
}

TEST_F(Usb3Test, EightBitWireFormatFailureReleasesTheDevice) {
    Fx3Device &dev = bus->add(Mode::running);
    // The device needs no link reset, so the first transfer on endpoint 0x02 is the format
    // command, and 8 of its 16 bytes count as a failure. The test has no release checks of its
    // own; the fixture's teardown makes them.
    dev.queue_fault(0x02, {BulkFault::short_count, 8});
    StdoutCapture out;
    Opened o;
    EXPECT_NE(o.open(0, FORMAT_S8, 7680), 0);
    EXPECT_NE(out.text().find("init_interface_usb3 Enable 8bit hw-wire-format failed\n"), std::string::npos);
}

TEST_F(Usb3Test, OpenAndClose200TimesHoldsNothing) {
    // The replacement ignores the size asked for and hands out 4096 bytes, which is enough because
    // no samples move in this test. It keeps 200 rounds from allocating full staging buffers each
    // time.
    tamlo::transport::override_staging_alloc([](size_t alignment, size_t) { return std::aligned_alloc(alignment, 4096); });
    Fx3Device &dev = bus->add(Mode::bootloader);
    // Round 0 downloads the firmware and the other 199 find the device running, so both kinds of
    // open are checked for leaks.
    for (int i = 0; i < 200; ++i) {
        StdoutCapture quiet;
        tamlo_device *d = tamlo_open_device("usb3:0");
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(bus->open_handles, 1);
        EXPECT_EQ(lock_uses(), 1);
        EXPECT_EQ(tamlo::rxmask::attached_frame(d->transport), 7680u);  // the frame the link works with
        tamlo_close_device(d);
        // These are assertions that stop the test, so the number printed is the first round that
        // left something behind.
        ASSERT_EQ(lock_uses(), 0) << i;
        ASSERT_EQ(bus->contexts, 0) << i;
        ASSERT_EQ(bus->device_refs, 0) << i;
        ASSERT_EQ(bus->open_handles, 0) << i;
        ASSERT_EQ(bus->claimed, 0) << i;
    }
    EXPECT_EQ(dev.boots(), 1u);  // downloaded once, running ever after
    tamlo::transport::override_staging_alloc(nullptr);
}

// The interface number has to come from the configuration descriptor and be kept in the handle,
// because the release at close needs the same number as the claim.
TEST_F(Usb3Test, ClaimsTheInterfaceItsConfigurationNames) {
    Fx3Device &dev = bus->add(Mode::running);
    dev.interface_number = 2;  // the stand-in refuses a claim of any other number
    Opened o;
    ASSERT_EQ(o.open(0, FORMAT_S16, 7680), 0);
    EXPECT_EQ(dev.claimed_by, o.h()->dev);
    EXPECT_EQ(o.h()->interface_number, 2);
    o.close();
    EXPECT_EQ(dev.claimed_by, nullptr);
}

// Index 1 is a bootloader, so its download, reboot and new scan all happen while the first device
// is open and must not disturb it.
TEST_F(Usb3Test, TwoDevicesOpenSideBySide) {
    Fx3Device &a = bus->add(Mode::running);
    Fx3Device &b = bus->add(Mode::bootloader);
    Opened first, second;
    ASSERT_EQ(first.open(0, FORMAT_S16, 7680), 0);
    ASSERT_EQ(second.open(1, FORMAT_S16, 7680), 0);
    EXPECT_EQ(a.claimed_by, first.h()->dev);
    EXPECT_EQ(b.claimed_by, second.h()->dev);
    uint32_t v = 7;
    // Both devices are asked for the same parameter afterwards: 7 on the second and 0 on the first
    // shows that the command went through the right handle.
    ASSERT_EQ(usb3_cmd_send(second.th(), 0, 60, &v, 4), 0);
    EXPECT_EQ(b.param(0, 60), 7u);
    EXPECT_EQ(a.param(0, 60), 0u);
    // Closing the first ends its libusb context. The next command would fail if the two opens
    // shared one.
    first.close();
    ASSERT_EQ(usb3_cmd_send(second.th(), 0, 61, &v, 4), 0);  // the second keeps its own context
    EXPECT_EQ(b.param(0, 61), 7u);
}

// The list holds a running device, a bootloader and another running device. The target helper
// returns the last running one, the firmware helper the only bootloader.
TEST_F(Usb3Test, DeviceListHelpers) {
    bus->add(Mode::running);
    Fx3Device &boot = bus->add(Mode::bootloader);
    Fx3Device &last = bus->add(Mode::running, LIBUSB_SPEED_HIGH);
    libusb_context *ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device **list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 3);
    libusb_device *target = usb3_print_devs_fx3_target(list);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(libusb_get_device_address(target), last.address());
    // Starting from 9, a value that neither call should give, shows that the helper writes the
    // result itself.
    uint8_t found = 9;
    libusb_device *loader = usb3_check_fw_status(list, &found);
    EXPECT_EQ(found, 1);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(libusb_get_device_address(loader), boot.address());
    // Passing 1 also drops the list's references to its devices, so target and loader must not be
    // used from here on.
    libusb_free_device_list(list, 1);

    // A list without such devices gives none, never one of the freed list.
    bus->units().clear();
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 0);
    EXPECT_EQ(usb3_print_devs_fx3_target(list), nullptr);
    EXPECT_EQ(usb3_check_fw_status(list, &found), nullptr);
    // The variable still held 1 from the first call, so the helper has to write the 0 even when it
    // finds nothing.
    EXPECT_EQ(found, 0);
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
}

// With no device the answer is 0, which is also libusb's code for an unknown speed, so a caller
// cannot tell the two apart by the number.
TEST_F(Usb3Test, CheckDeviceSpeed) {
    {
        StdoutCapture out;
        EXPECT_EQ(usb3_check_device_speed(), 0);
        EXPECT_NE(out.text().find("Device speed: Unknown\n"), std::string::npos);
    }
    bus->add(Mode::running, LIBUSB_SPEED_SUPER);
    StdoutCapture out;
    EXPECT_EQ(usb3_check_device_speed(), LIBUSB_SPEED_SUPER);
    EXPECT_NE(out.text().find("Device speed: 5000 Mbit/s (USB SuperSpeed)\n"), std::string::npos);
}

TEST_F(Usb3Test, ExportedGetDeviceUsesTheDefaultContext) {
    Fx3Device &dev = bus->add(Mode::running, LIBUSB_SPEED_HIGH);
    // The handle starts as a non-null dummy, so the check after the failed call proves that it was
    // overwritten with null. Index 1 fails because there is one device on the bus.
    libusb_device_handle *h = reinterpret_cast<libusb_device_handle *>(0x1);
    uint8_t speed = 0;
    EXPECT_EQ(usb3_get_device(&h, &speed, 1), -1);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(usb3_get_device(&h, &speed, 0), 0);
    EXPECT_EQ(speed, LIBUSB_SPEED_HIGH);
    EXPECT_EQ(dev.claimed_by, h);
    // The caller owns what the call returned: the interface is released, then the handle closed,
    // then the default context ended. Leaving one out would show up in the teardown counters.
    EXPECT_EQ(libusb_release_interface(h, 0), 0);
    libusb_close(h);
    libusb_exit(nullptr);
}

}  // namespace
}  // namespace usb3test
