// Turns the clock chip's power-on register list (register:value pairs in hex, in write order)
// into a constexpr array of 24-bit write words.
//
// Usage: lmk04828_regs_gen LIST OUT_HEADER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST OUT_HEADER\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> words;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string pair;
        while (ls >> pair) {
            const auto colon = pair.find(':');
            if (colon == std::string::npos) {
                std::fprintf(stderr, "bad entry '%s'\n", pair.c_str());
                return 1;
            }
            const unsigned long reg = std::stoul(pair.substr(0, colon), nullptr, 16);
            const unsigned long val = std::stoul(pair.substr(colon + 1), nullptr, 16);
            if (reg > 0x1FFF || val > 0xFF) {
                std::fprintf(stderr, "entry out of range '%s'\n", pair.c_str());
                return 1;
            }
            words.push_back(static_cast<uint32_t>(reg << 8 | val));
        }
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "// Generated from data/lmk04828_rf_regs.txt; do not edit.\n#pragma once\n\n#include <array>\n"
                      "#include <cstdint>\n\n// Write words: register << 8 | value, in write order.\n"
                      "inline constexpr std::array<uint32_t, %zu> lmk04828_rf_regs{{\n",
                 words.size());
    for (size_t i = 0; i < words.size(); ++i)
        std::fprintf(out, "%s0x%06X,%s", i % 8 == 0 ? "    " : " ", words[i], i % 8 == 7 ? "\n" : "");
    std::fprintf(out, "\n}};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
