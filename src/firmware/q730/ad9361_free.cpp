#include "firmware/q730/main_init_ad9361.h"

namespace tamlo::q730 {

void ad9361_free(ad9361_para *ctx) {
    if (ctx == nullptr || ctx->rf_phy == nullptr) return;
    ad9361::ad9361_release(ctx->rf_phy);  // every record that exists, then the state record
    ctx->rf_phy = nullptr;
}

}  // namespace tamlo::q730
