/*
 * Checks the register access layer by comparing the bytes on the simulated SPI bus, and the chip
 * model's registers, with what each driver call should cause. The fixture supplies the wire, the
 * clock, the chip model and a ready phy. Tests poke registers straight into the model, call the
 * driver, then look at recorded frames, return codes or elapsed simulated time. Clearing the
 * traffic before a call limits the frame checks to that call.
 */
#include "fixture.h"

TEST_F(Ad9361Test, WireBytesOfEachAccess) {
    // Bursts run downward in address, so a four-byte read from 0x044 returns 0x044, 0x043, 0x042
    // and 0x041 in that order.
    chip.poke(0x044, 0x19);
    chip.poke(0x043, 0x21);
    chip.poke(0x042, 0x10);
    chip.poke(0x041, 0x15);
    uint8_t buf[8] = {};

    struct Case {
        const char *what;
        std::function<int()> call;
        int result;
        Bytes frame;  // empty: no frame at all
    };
    // The first two bytes are the header: bit 7 marks a write, bits 6-4 hold the length minus one,
    // and the low ten bits hold the address. A three-byte write at 0x04A gives 0x80 | 2 << 4 =
    // 0xA0, then 0x4A. Address 0x400 does not fit ten bits and lands on 0x000.
    const Case cases[] = {
        {"write 0x3FF", [&] { return ad::ad9361_spi_write(phy->spi, 0x3FF, 0xA5); }, 0, {0x83, 0xFF, 0xA5}},
        {"write 0x400 wraps", [&] { return ad::ad9361_spi_write(phy->spi, 0x400, 0x12); }, 0, {0x80, 0x00, 0x12}},
        {"read 0x037", [&] { return ad::ad9361_spi_read(phy->spi, 0x037); }, 0x0A, {0x00, 0x37, 0x00}},
        {"readm 4", [&] { return ad::ad9361_spi_readm(phy->spi, 0x044, buf, 4); }, 0, {0x30, 0x44, 0, 0, 0, 0}},
        {"readm 8", [&] { return ad::ad9361_spi_readm(phy->spi, 0x044, buf, 8); }, 0, {0x70, 0x44, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"readm 0", [&] { return ad::ad9361_spi_readm(phy->spi, 0x044, buf, 0); }, -22, {}},
        {"readm 9", [&] { return ad::ad9361_spi_readm(phy->spi, 0x044, buf, 9); }, -22, {}},
        {"burst 3",
         [&] {
             const uint8_t data[3] = {0x35, 0x5B, 0xE8};
             return ad::ad9361_spi_writem(phy->spi, 0x04A, data, 3);
         },
         0,
         {0xA0, 0x4A, 0x35, 0x5B, 0xE8}},
        {"burst 0", [&] { return ad::ad9361_spi_writem(phy->spi, 0x04A, buf, 0); }, -22, {}},
        {"burst 9", [&] { return ad::ad9361_spi_writem(phy->spi, 0x04A, buf, 9); }, -22, {}},
        {"mask 0", [&] { return ad::ad9361_spi_write_m1(phy->spi, 0x003, 0, 0, 1); }, -22, {}},
    };
    for (const auto &c : cases) {
        clear_traffic();
        EXPECT_EQ(c.call(), c.result) << c.what;
        if (c.frame.empty()) {
            EXPECT_TRUE(chip.frames().empty()) << c.what;
        } else {
            // The assertion must stop the test here, since indexing an empty frame list below
            // would be undefined.
            ASSERT_EQ(chip.frames().size(), 1u) << c.what;
            EXPECT_EQ(chip.frames()[0], c.frame) << c.what;
        }
    }
    EXPECT_EQ(chip.peek(0x3FF), 0xA5);
    EXPECT_EQ(chip.peek(0x000), 0x12);
    EXPECT_EQ(chip.peek(0x04A), 0x35);
    EXPECT_EQ(chip.peek(0x049), 0x5B);
    EXPECT_EQ(chip.peek(0x048), 0xE8);
    ASSERT_EQ(ad::ad9361_spi_readm(phy->spi, 0x044, buf, 4), 0);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x19, 0x21, 0x10, 0x15}));
    EXPECT_TRUE(chip.faults().empty());
}

TEST_F(Ad9361Test, FailedTransfersPassThroughAndNeverLendBits) {
    // A failed transfer's code comes back from all three access functions.
    uint8_t buf[2];
    wire.fail_all(-5);
    EXPECT_EQ(ad::ad9361_spi_write(phy->spi, 0x010, 1), -5);
    EXPECT_EQ(ad::ad9361_spi_read(phy->spi, 0x010), -5);
    EXPECT_EQ(ad::ad9361_spi_readm(phy->spi, 0x010, buf, 2), -5);
    // The field read must return the code before masking and shifting, or -5 would turn into a
    // plausible field value.
    EXPECT_EQ(ad::ad9361_spi_readf(phy->spi, 0x010, 0x80), -5);
    wire.fail_all(0);

    // A failed read in a read-modify-write skips the write.
    clear_traffic();
    // Failures are scheduled by transfer number, so the next transfer is the count so far plus
    // one: here, the read half of the field write.
    const size_t next = wire.transfers() + 1;
    wire.fail_transfer(next, -110);
    EXPECT_EQ(ad::ad9361_spi_writef(phy->spi, 0x003, 0x40, 1), -110);
    EXPECT_TRUE(writes().empty());

    // A poll counts a failed read as not set (-110 has bit 7 set), then finds the bit.
    chip.poke(0x05E, 0x80);
    const size_t first = wire.transfers() + 1;
    wire.fail_transfer(first, -110);
    wire.fail_transfer(first + 1, -110);
    const uint64_t t0 = clock.now_ns();
    EXPECT_EQ(ad::ad9361_poll_set(phy->spi, 0x05E, 0x80, 5001, 120), 0);
    // Two failed reads are each followed by a 120 us wait and the third read sees the bit, so 240
    // us pass.
    EXPECT_EQ(clock.now_ns() - t0, 240'000u);
}

TEST_F(Ad9361Test, ChannelEnablesAreBitPatterns) {
    chip.poke(0x003, 0xBF);
    // The second argument selects the channel bits and the third is a value placed at the lowest
    // selected bit. Selecting 3 with value 1 covers bits 7-6 but writes binary 01: 0xBF keeps 0x3F
    // and gains 0x40, giving 0x7F.
    EXPECT_EQ(ad::ad9361_en_dis_rx(phy, 3, 1), 0);
    EXPECT_EQ(chip.peek(0x003), 0x7F);  // bit 6 set, bit 7 clear, bits 5-0 kept
    EXPECT_EQ(ad::ad9361_en_dis_tx(phy, 2, 1), 0);
    EXPECT_EQ(chip.peek(0x002), 0x80);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_en_dis_rx(phy, 0, 1), -22);
    EXPECT_EQ(ad::ad9361_en_dis_tx(phy, 4, 1), -22);
    EXPECT_TRUE(chip.frames().empty());
}

TEST_F(Ad9361Test, WithoutBoardHooksNothingIsSent) {
    ad::ad9361_set_spi_hook(nullptr);
    ad::ad9361_set_reset_pin_hook(nullptr);
    // With no hook installed, access reports -19 (no device) and the reset input stays high.
    EXPECT_EQ(ad::ad9361_spi_write(phy->spi, 0x010, 1), -19);
    EXPECT_EQ(ad::ad9361_spi_read(phy->spi, 0x037), -19);
    EXPECT_EQ(ad::ad9361_reset(phy), -19);
    EXPECT_TRUE(chip.frames().empty());
    EXPECT_EQ(chip.reset_input(), true);
}

TEST_F(Ad9361Test, OtherChipIdsReachNothing) {
    phy->spi->id_no = 1;
    // An access with this chip id reports success though no frame is sent, so a 0 result is no
    // proof that a register changed.
    EXPECT_EQ(ad::ad9361_spi_write(phy->spi, 0x010, 0x55), 0);
    EXPECT_EQ(ad::ad9361_spi_read(phy->spi, 0x037), 0);
    EXPECT_TRUE(chip.frames().empty());
    EXPECT_EQ(chip.peek(0x010), 0);
}
