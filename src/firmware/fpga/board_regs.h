// The board registers of both firmware-driven boards: byte offsets from the board base
// (q730_map::kBoardRegs, hvl3900_map::kBoardRegs), each 32 bits, marked for the boards that
// have it. Every access is exactly one load or store: no read-modify-write, no bound check.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "firmware/block_map.h"
#include "firmware/window.h"

namespace tamlo::board_reg {

constexpr uint32_t kModelCode = 0;        // low 16 bits: 730 or 3900
constexpr uint32_t kTimestampStart = 4;   // mtime_start
constexpr uint32_t kPpsSource = 8;
constexpr uint32_t kSampleRate = 12;      // baseband, Hz
constexpr uint32_t kRxChanEn = 16;        // receive channel nibble
constexpr uint32_t kRxDevId = 20;
constexpr uint32_t kRxLength = 24;        // receive frame length
constexpr uint32_t kRxEnable = 28;
constexpr uint32_t kClockConfig = 32;
constexpr uint32_t kQ730Reg36 = 36;       // written 4 at bring-up
constexpr uint32_t kTxRun = 40;
constexpr uint32_t kDisRxts = 48;         // receive timestamp disable
constexpr uint32_t kPpsSampleCount = 56;  // samples between two PPS edges
constexpr uint32_t kFirLoadEnable = 60;   // int_value_en
constexpr uint32_t kTimestampLow = 64;
constexpr uint32_t kTimestampHigh = 68;
constexpr uint32_t kTxOvertime = 72;      // + 8 id, + 4 for the second channel
constexpr uint32_t kRxRamp = 108;
constexpr uint32_t kDividerCode = 112;
constexpr uint32_t kSampleClock = 116;
constexpr uint32_t kDdr3Ready = 120;
constexpr uint32_t kTxUnderflow = 128;    // + 8 id, + 4
constexpr uint32_t kRxOverflow = 144;     // one for both channels
constexpr uint32_t kTxFifoReads = 160;    // + 8 id, + 4
constexpr uint32_t kRxFifoReads = 176;    // one for both channels
constexpr uint32_t kRxBufferDepth = 192;
constexpr uint32_t kTxCyclic = 204;       // tx_cyclic_enable
constexpr uint32_t kTxOnAhead = 208;
constexpr uint32_t kTxOffDelay = 240;
constexpr uint32_t kTrxSwFpga = 244;      // trxsw_fpga_enable
constexpr uint32_t kJesdReset = 248;      // jesd_rst_addr
constexpr uint32_t kIntFirData = 284;
constexpr uint32_t kIntFirStrobe = 288;
constexpr uint32_t kDecFirData = 292;
constexpr uint32_t kDecFirStrobe = 296;
constexpr uint32_t kPcieLinkStatus = 316;
constexpr uint32_t kDividerStrobe = 320;
constexpr uint32_t kTxScale = 324;        // Tx1, Tx2, Tx3, Tx4 at 324, 328, 332, 336
constexpr uint32_t kTx4Scale = 336;       // the same word as the chip-0 Rx1 correction
constexpr uint32_t kRxCorrection = 336;   // + 8 id, + 4
constexpr uint32_t kTxCorrection = 352;   // + 8 id, + 4
constexpr uint32_t kCorrectionEnable = 368;
constexpr uint32_t kTimestampCycle = 388; // mtime_cycle
constexpr uint32_t kBuildDate = 392;
constexpr uint32_t kFpgaVersion = 400;
constexpr uint32_t kGpsDate = 404;
constexpr uint32_t kGpsTime = 408;
constexpr uint32_t kGpsLatitude = 412;
constexpr uint32_t kGpsLongitude = 420;
constexpr uint32_t kGpsAltitude = 428;
constexpr uint32_t kGpsStatus = 436;

// Per-chip rows: chip id (0 or 1) and channel (0 first, 1 second of the pair).
constexpr uint32_t per_chip(uint32_t row, uint32_t id, uint32_t channel) { return row + 8 * id + 4 * channel; }
constexpr uint32_t tx_overtime(uint32_t id, uint32_t channel) { return per_chip(kTxOvertime, id, channel); }
constexpr uint32_t tx_underflow(uint32_t id, uint32_t channel) { return per_chip(kTxUnderflow, id, channel); }
constexpr uint32_t tx_fifo_reads(uint32_t id, uint32_t channel) { return per_chip(kTxFifoReads, id, channel); }
// Tx1/Tx3 (channel 0) and Tx2/Tx4 (channel 1) of chip `id`.
constexpr uint32_t tx_scale(uint32_t id, uint32_t channel) { return per_chip(kTxScale, id, channel); }
constexpr uint32_t rx_correction(uint32_t id, uint32_t channel) { return per_chip(kRxCorrection, id, channel); }
constexpr uint32_t tx_correction(uint32_t id, uint32_t channel) { return per_chip(kTxCorrection, id, channel); }

enum Boards : uint8_t { kQ = 1, kH = 2, kQH = 3 };

struct Entry {
    std::string_view name;
    uint32_t offset;
    uint8_t boards;
};

// Every named register (the per-chip rows with chip 0; Tx3/Tx4 scale with chip 1).
inline constexpr auto kTable = std::to_array<Entry>({
    {"model_code", kModelCode, kQH},          {"mtime_start", kTimestampStart, kQH},
    {"pps_source", kPpsSource, kQH},          {"sample_rate", kSampleRate, kQH},
    {"rx_chan_en", kRxChanEn, kQH},           {"rx_dev_id", kRxDevId, kQH},
    {"rx_length", kRxLength, kQH},            {"rx_enable", kRxEnable, kQH},
    {"clock_config", kClockConfig, kQH},      {"q730_reg36", kQ730Reg36, kQ},
    {"tx_run", kTxRun, kQH},                  {"dis_rxts", kDisRxts, kQ},
    {"pps_sample_count", kPpsSampleCount, kQ}, {"int_value_en", kFirLoadEnable, kH},
    {"timestamp_low", kTimestampLow, kQH},    {"timestamp_high", kTimestampHigh, kQH},
    {"tx_overtime_1", tx_overtime(0, 0), kQH}, {"tx_overtime_2", tx_overtime(0, 1), kQH},
    {"rx_ramp", kRxRamp, kQH},                {"divider_code", kDividerCode, kH},
    {"sample_clock", kSampleClock, kQH},      {"ddr3_ready", kDdr3Ready, kQH},
    {"tx_underflow_1", tx_underflow(0, 0), kQH}, {"tx_underflow_2", tx_underflow(0, 1), kQH},
    {"rx_overflow", kRxOverflow, kQH},        {"tx_fifo_reads_1", tx_fifo_reads(0, 0), kQH},
    {"tx_fifo_reads_2", tx_fifo_reads(0, 1), kQH}, {"rx_fifo_reads", kRxFifoReads, kQH},
    {"rx_buffer_depth", kRxBufferDepth, kQH}, {"tx_cyclic_enable", kTxCyclic, kQH},
    {"tx_on_ahead", kTxOnAhead, kQH},         {"tx_off_delay", kTxOffDelay, kQH},
    {"trxsw_fpga_enable", kTrxSwFpga, kQH},   {"jesd_rst_addr", kJesdReset, kH},
    {"int_fir_data", kIntFirData, kH},        {"int_fir_strobe", kIntFirStrobe, kH},
    {"dec_fir_data", kDecFirData, kH},        {"dec_fir_strobe", kDecFirStrobe, kH},
    {"pcie_link_status", kPcieLinkStatus, kQH}, {"divider_strobe", kDividerStrobe, kH},
    {"tx1_scale", tx_scale(0, 0), kH},        {"tx2_scale", tx_scale(0, 1), kH},
    {"rx1_correction", rx_correction(0, 0), kH}, {"tx_correction_1", tx_correction(0, 0), kH},
    {"correction_enable", kCorrectionEnable, kH}, {"mtime_cycle", kTimestampCycle, kQ},
    {"build_date", kBuildDate, kQH},          {"fpga_version", kFpgaVersion, kQ},
    {"gps_date", kGpsDate, kQ},               {"gps_time", kGpsTime, kQ},
    {"gps_latitude", kGpsLatitude, kQ},       {"gps_longitude", kGpsLongitude, kQ},
    {"gps_altitude", kGpsAltitude, kQ},       {"gps_status", kGpsStatus, kQ},
    {"tx3_scale", tx_scale(1, 0), kH},        {"tx4_scale", kTx4Scale, kH},
    {"rx2_correction", rx_correction(0, 1), kH}, {"tx_correction_2", tx_correction(0, 1), kH},
});

// One load / one store at the board base + offset.
inline uint32_t read(uint32_t board_base, uint32_t offset) { return callback_reg_recv(board_base + offset); }
inline void write(uint32_t board_base, uint32_t offset, uint32_t value) { callback_reg_send(board_base + offset, value); }

}  // namespace tamlo::board_reg
