// Expands the AD9361's FIR coefficient lists into the eight constexpr FIR tables (TX and RX the same
// taps). Half-band tables: the centre n/2 - 1 holds 32767, centre +- (2k + 1) holds h[k], the even
// offsets and the last tap 0. The factor-4 table is symmetric. Usage: ad9361_fir_gen LISTS OUT_HEADER.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::cerr << "ad9361_fir_gen: " << what << "\n";
    std::exit(1);
}

// Numbers after the colon; the lists use U+2212 for minus.
std::vector<long> numbers_after_colon(std::string line) {
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) fail("no list in: " + line);
    line = line.substr(colon + 1);
    for (size_t p; (p = line.find("\xE2\x88\x92")) != std::string::npos;) line.replace(p, 3, "-");
    for (char &c : line)
        if (c == ',') c = ' ';
    std::istringstream in(line);
    std::vector<long> out;
    for (std::string w; in >> w;) {
        char *end = nullptr;
        const long v = std::strtol(w.c_str(), &end, 10);
        if (*end != '\0' && std::string(end) != ".") fail("not a number: " + w);
        out.push_back(v);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) fail("usage: ad9361_fir_gen LISTS OUT_HEADER");
    std::ifstream in(argv[1]);
    if (!in) fail(std::string("cannot read ") + argv[1]);
    std::map<std::string, std::vector<long>> taps;  // name -> expanded taps
    for (std::string line; std::getline(in, line);) {
        std::string name;
        if (line.rfind("- 2_", 0) == 0)
            name = line.substr(2, line.find(' ', 2) - 2);
        else if (line.rfind("4_128 ", 0) == 0)
            name = "4_128";
        else
            continue;
        const size_t n = std::stoul(name.substr(2));
        const auto list = numbers_after_colon(line);
        std::vector<long> t(n, 0);
        if (name[0] == '2') {
            if (list.size() != n / 4) fail(name + ": " + std::to_string(list.size()) + " values, not " + std::to_string(n / 4));
            const size_t c = n / 2 - 1;
            t[c] = 32767;
            for (size_t k = 0; k < list.size(); ++k) {
                t[c + 2 * k + 1] = list[k];
                t[c - 2 * k - 1] = list[k];
            }
            t[n - 1] = 0;
        } else {
            if (list.size() != n / 2) fail(name + ": " + std::to_string(list.size()) + " values, not " + std::to_string(n / 2));
            for (size_t i = 0; i < n / 2; ++i) t[i] = t[n - 1 - i] = list[i];
        }
        for (long v : t)
            if (v < -32768 || v > 32767) fail(name + ": tap " + std::to_string(v) + " outside 16 bits");
        taps[name] = t;
    }
    for (const char *want : {"2_64", "2_96", "2_128", "4_128"})
        if (!taps.count(want)) fail(std::string("missing list ") + want);

    std::ostringstream o;
    o << "// Generated from data/ad9361_fir_tables.txt; do not edit.\n#pragma once\n\n#include \"ad9361/ad9361.h\"\n\n"
         "namespace tamlo::ad9361 {\n";
    for (const auto &[name, t] : taps) {
        const std::string factor = name.substr(0, 1);
        for (const char *side : {"tx", "rx"}) {
            o << "\ninline constexpr ad9361_fir_config " << side << "_fir_config_" << name << " = {\n"
              << "    .channels = 3,\n    .gain_db = " << (side[0] == 't' ? 0 : -6) << ",\n    .int_dec = " << factor
              << ",\n    .taps = {";
            for (size_t i = 0; i < 128; ++i) o << (i % 16 == 0 ? "\n        " : " ") << (i < t.size() ? t[i] : 0) << ",";
            o << "\n    },\n    .num_taps = " << t.size() << ",\n    .path_clks = {0, 0, 0, 0, 0, 0},\n    .bandwidth = 0,\n};\n";
        }
    }
    o << "\n}  // namespace tamlo::ad9361\n";
    std::ofstream out(argv[2]);
    out << o.str();
    if (!out) fail(std::string("cannot write ") + argv[2]);
    return 0;
}
