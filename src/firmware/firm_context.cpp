/*
 * Ties a card's record to the code of its board model through one board_entry per model.
 * init_firmware_context points g_reg_hook at the card's window, runs the bring-up and stores its
 * result in the record; switch_chip_ctx points the window and the board's current context at
 * another started card; deinit_firmware_context releases what the start made. The window and the
 * current contexts are process-wide, so a switch must come before work on a different card.
 */
#include "firmware/firm_context.h"

#include <cstdlib>

#include "common/lock.h"
#include "common/log.h"
#include "firmware/hvl3900/adrv90xx_init.h"
#include "firmware/hvl3900/headless.h"
#include "firmware/hvl3900/hvl3900_intr_irq_proc.h"
#include "firmware/q730/ad9361_intr_irq_proc.h"
#include "firmware/q730/main_init_ad9361.h"

namespace tamlo::firmware {
namespace {

namespace q730 = tamlo::q730;

// The Q730 board: its context is released after the driver records it holds.
constexpr board_entry kQ730Board{
    [](firm_context *) -> void * { return q730::main_init_ad9361(); },
    [](void *chip) {
        auto *ctx = static_cast<q730::ad9361_para *>(chip);
        q730::ad9361_free(ctx);
        std::free(ctx);
    },
    [](void *chip) { q730::set_ad9361_ctx(static_cast<q730::ad9361_para *>(chip)); },
    []() -> void * { return q730::ad9361_context; },
    q730::ad9361_intr_irq_proc,
};

constexpr const board_entry *kBuiltinQ730 = &kQ730Board;
// The HVL3900 board: the empty configuration hook follows a bring-up that gave a context.
constexpr board_entry kHvl3900Board{
    [](firm_context *ctx) -> void * {
        adrv902x_ctx *chip = main_headless(ctx->base_clk);
        if (chip != nullptr) adrv90xx_cfg_9026();
        return chip;
    },
    [](void *chip) { free_adrv902x_ctx(static_cast<adrv902x_ctx *>(chip)); },
    [](void *chip) { set_adrv902x_ctx(static_cast<adrv902x_ctx *>(chip)); },
    []() -> void * { return get_adrv902x_ctx(); },
    tamlo::hvl3900::hvl3900_intr_irq_proc,
};

constexpr const board_entry *kBuiltinHvl3900 = &kHvl3900Board;

const board_entry *override_q730 = nullptr;
const board_entry *override_hvl3900 = nullptr;

// Finds the record from the address of its chip_ctx member by stepping back the member's offset,
// 24 bytes. The pointer must be to that member inside a firm_context, because callers read magic
// from the result.
firm_context *context_of(void **chip_ctx) {
    return reinterpret_cast<firm_context *>(reinterpret_cast<char *>(chip_ctx) - offsetof(firm_context, chip_ctx));
}

}  // namespace

const board_entry *board_of(uint32_t dev_type) {
    if (dev_type == kDevTypeQ730) return override_q730 != nullptr ? override_q730 : kBuiltinQ730;
    if (dev_type == kDevTypeHvl3900) return override_hvl3900 != nullptr ? override_hvl3900 : kBuiltinHvl3900;
    return nullptr;
}

// The board is looked up again at switch and release, so an override must stay in place until the
// contexts it brought up are freed; otherwise another entry's free_ctx would get them.
void override_board(uint32_t dev_type, const board_entry *entry) {
    if (dev_type == kDevTypeQ730) override_q730 = entry;
    if (dev_type == kDevTypeHvl3900) override_hvl3900 = entry;
}

}  // namespace tamlo::firmware

using tamlo::firmware::board_entry;
using tamlo::firmware::board_of;
using tamlo::firmware::kFirmContextMagic;

int init_firmware_context(firm_context *ctx) {
    if (ctx == nullptr) return -1;
    // Held for the whole bring-up: a command to another card must not re-point g_reg_hook
    // while this board is being brought up through it.
    ProcessLockGuard guard;
    // Set before the board is looked up, so a card without host-side firmware, or one whose
    // bring-up fails, still passes the magic test in the switch and in deinit_firmware_context.
    ctx->magic = kFirmContextMagic;
    g_reg_hook = ctx->reg_hook;
    ctx->switch_ctx = switch_chip_ctx;
    if (ctx->dev_type != tamlo::firmware::kDevTypeQ730 && ctx->dev_type != tamlo::firmware::kDevTypeHvl3900)
        return 0;  // no host-side firmware: the link keeps its mailbox
    const board_entry *board = board_of(ctx->dev_type);
    if (board == nullptr || board->bring_up == nullptr) {
        TLOG(LOG_ERROR, "No board bring-up for model %u in this build.\n", ctx->dev_type);
        return -1;
    }
    void *chip = board->bring_up(ctx);
    if (chip == nullptr) return -1;  // the bring-up logged its cause
    ctx->chip_ctx = chip;
    if (board->set_current != nullptr) board->set_current(chip);
    ctx->cmd_proc = board->cmd_proc;
    return 0;
}

int deinit_firmware_context(firm_context *ctx) {
    if (ctx == nullptr) return 0;
    if (ctx->magic != kFirmContextMagic) return 0;  // never started: nothing of it is installed
    ProcessLockGuard guard;
    // Another card may have been switched in since, and its window must stay installed.
    if (ctx->reg_hook != nullptr && g_reg_hook == ctx->reg_hook) g_reg_hook = nullptr;
    const board_entry *board = board_of(ctx->dev_type);
    if (ctx->chip_ctx != nullptr && board != nullptr) {
        // The current context is dropped before the memory is freed, so the board's global is not
        // left pointing at it; a different card's context stays current.
        if (board->get_current != nullptr && board->set_current != nullptr && board->get_current() == ctx->chip_ctx)
            board->set_current(nullptr);
        if (board->free_ctx != nullptr) board->free_ctx(ctx->chip_ctx);
    }
    // The magic stays set, so this null is what keeps a second call from freeing the context
    // again.
    ctx->chip_ctx = nullptr;
    ctx->cmd_proc = nullptr;
    return 0;
}

int switch_chip_ctx(void **chip_ctx) {
    if (chip_ctx == nullptr) {
        TLOG(LOG_ERROR, "Error ctx!\n");
        return -1;
    }
    firm_context *ctx = tamlo::firmware::context_of(chip_ctx);
    if (ctx->magic != kFirmContextMagic) {
        TLOG(LOG_ERROR, "Error ctx!\n");
        return -1;
    }
    // The window changes for any started card; the board context follows only if the model has an
    // entry with set_current. No lock is taken here, unlike in the start and the end.
    g_reg_hook = ctx->reg_hook;
    const board_entry *board = board_of(ctx->dev_type);
    if (board != nullptr && board->set_current != nullptr) board->set_current(ctx->chip_ctx);
    return 0;
}
