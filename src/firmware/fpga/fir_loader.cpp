/*
 * Loads the interpolation and decimation filter taps for a sample-rate divider into the FPGA
 * through board registers, one tap at a time, then pulses the load enable once both sets are in.
 */
#include "firmware/fpga/fir_loader.h"

#include "common/log.h"
#include "fir_taps.h"
#include "firmware/fpga/board_regs.h"

using namespace tamlo;

namespace {

void load_set(uint32_t base, const std::array<int16_t, 65> &taps, uint32_t data_reg, uint32_t strobe_reg) {
    for (size_t i = 0; i < taps.size(); ++i) {
        // Sign-extended to 32 bits, so a tap of -1 is written as 0xFFFFFFFF. The data must be in
        // place before the strobe write that follows.
        board_reg::write(base, data_reg, static_cast<uint32_t>(static_cast<int32_t>(taps[i])));
        board_reg::write(base, strobe_reg, 0);
        const auto back = static_cast<int16_t>(board_reg::read(base, data_reg));
        TLOG(LOG_DEBUG, "fir_coe[%d]=%d,", static_cast<int>(i), back);
    }
}

}  // namespace

void fir(uint32_t board_base, uint32_t *divider) {
    const fir_tap_sets *set = nullptr;
    for (const auto &s : fir_coefficients)
        if (divider != nullptr && s.divider == *divider) set = &s;
    // A null or unlisted divider falls back to 2, and the caller's value is updated to match. The
    // table must therefore keep a set for 2.
    if (set == nullptr)
        for (const auto &s : fir_coefficients)
            if (s.divider == 2) set = &s;
    if (divider != nullptr) *divider = set->divider;
    // The register takes the divider less one: 2 is written as 1.
    board_reg::write(board_base, board_reg::kDividerCode, set->divider - 1);
    load_set(board_base, set->interp, board_reg::kIntFirData, board_reg::kIntFirStrobe);
    TLOG(LOG_INFO, "\ntotal fir_coe number=%d\n", static_cast<int>(set->interp.size()));
    load_set(board_base, set->decim, board_reg::kDecFirData, board_reg::kDecFirStrobe);
    TLOG(LOG_INFO, "\ntotal dec_coe number=%d\n", static_cast<int>(set->decim.size()));
    board_reg::write(board_base, board_reg::kFirLoadEnable, 1);
    TLOG(LOG_INFO, "int_value_en=%d\n", static_cast<int>(board_reg::read(board_base, board_reg::kFirLoadEnable)));
    board_reg::write(board_base, board_reg::kFirLoadEnable, 0);
}
