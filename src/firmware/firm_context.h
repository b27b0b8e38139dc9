// The per-card host-side firmware context, its start, end and switch, and the call contract of
// the board command processors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "firmware/block_map.h"
#include "firmware/window.h"

// Installs a context's window and board context; takes the address of its `chip_ctx` member.
using chip_ctx_switch_t = int (*)(void **chip_ctx);
// A board's command processor: the reply overwrites cmd_buf at cmd_len bytes; always returns 0.
using intr_irq_proc_t = int (*)(int dev_index, uint8_t ad9361_id, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf,
                                uint32_t cmd_len);

struct firm_context {
    uint32_t magic;                              // kFirmContextMagic once started
    void *transport_priv;                        // the link's private record of this card
    tamlo::firmware::RegisterWindow *reg_hook;   // the card's window (subsystem id 6 only)
    void *chip_ctx;                              // the board context, owned by this record
    uint32_t base_clk;                           // Hz; 0 selects the HVL3900 four-channel profile
    uint32_t reserved;                           // always 0
    uint32_t dev_type;                           // board model code (subsystem id 6 only)
    chip_ctx_switch_t switch_ctx;                // switch_chip_ctx once started
    intr_irq_proc_t cmd_proc;                    // set only when the board came up
};
static_assert(std::is_standard_layout_v<firm_context>);
static_assert(sizeof(firm_context) == 64);
static_assert(offsetof(firm_context, transport_priv) == 8 && offsetof(firm_context, reg_hook) == 16 &&
              offsetof(firm_context, chip_ctx) == 24 && offsetof(firm_context, base_clk) == 32 &&
              offsetof(firm_context, reserved) == 36 && offsetof(firm_context, dev_type) == 40 &&
              offsetof(firm_context, switch_ctx) == 48 && offsetof(firm_context, cmd_proc) == 56);

// Starts the host-side firmware of a card: 0, or -1 for a missing context or a board that did
// not come up (then no command processor is installed). Runs the bring-up holding the process
// lock, so the caller must have initialised it and must not hold it; bring-ups must not take it.
int init_firmware_context(firm_context *ctx);
// Frees the board context; clears g_reg_hook and the board's current context when they are this
// card's. Call it while the process lock is still initialised. Always 0.
int deinit_firmware_context(firm_context *ctx);
// 0, or -1 ("Error ctx!") when the context was never started.
int switch_chip_ctx(void **chip_ctx);

namespace tamlo::firmware {

// What a board model brings: its bring-up (the board context, or nullptr on failure), the
// release of that context, its process-wide current context, and its command processor.
struct board_entry {
    void *(*bring_up)(firm_context *ctx);
    void (*free_ctx)(void *chip_ctx);
    void (*set_current)(void *chip_ctx);
    void *(*get_current)();
    intr_irq_proc_t cmd_proc;
};

// The board of a model code, or nullptr (models without host-side firmware, or not built).
const board_entry *board_of(uint32_t dev_type);
// For tests: replaces the board of model 730 or 3900 (nullptr restores the built-in one).
void override_board(uint32_t dev_type, const board_entry *entry);

}  // namespace tamlo::firmware
