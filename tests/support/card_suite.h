// Cases on simulated cards run over both PCIe links: the parameter names the link ("pciex" or
// "pcies"), and opens go through the public call with stdout captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/core/sim_platform.h"
#include "support/capture.h"
#include "support/card_rig.h"
#include "tamlo/tamlo_api.h"

namespace tamlo::test {

class CardSuite : public testing::TestWithParam<const char *> {
protected:
    sim::PlatformScope scope;
    bool pcies() const { return std::string(GetParam()) == "pcies"; }
    CardLink link() const { return pcies() ? CardLink::kHugepage : CardLink::kXdma; }
    std::string open_text(int id) const { return std::string(GetParam()) + ":" + std::to_string(id); }

    tamlo_device *open(int id, std::string *log = nullptr) {
        StdoutCapture out;
        tamlo_device *d = tamlo_open_device(open_text(id).c_str());
        if (log != nullptr) *log = out.text();
        return d;
    }
};

inline std::string link_name(const testing::TestParamInfo<const char *> &i) { return i.param; }

}  // namespace tamlo::test
