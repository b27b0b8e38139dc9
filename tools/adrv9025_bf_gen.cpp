// Turns the transceiver's field table (data/adrv9025/bitfields.txt) into the field accessors:
// a header declaring them, a source defining them over the one accessor pattern, and a list of
// the fields that have both accessors (for the round-trip test). Stops, naming the row, on a
// table fault: bits that are not contiguous, parts that do not add up to the width, a type that
// does not fit the width, or a later register that is not a whole byte one offset lower.
//
// Usage: adrv9025_bf_gen TABLE OUT_DIR
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct reg {
    unsigned offset;
    unsigned mask;
};

struct field {
    int line;
    std::string block, stem;
    bool set, get, index;
    std::vector<reg> regs;
    unsigned width;
    std::string type;
    std::string get_name;
};

std::string g_table;

[[noreturn]] void fail(int line, const std::string &what, const std::string &why) {
    std::fprintf(stderr, "%s:%d: %s: %s\n", g_table.c_str(), line, what.c_str(), why.c_str());
    std::exit(1);
}

unsigned parse_number(int line, const std::string &row, const std::string &text) {
    size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &used, 0);
    } catch (...) {
        fail(line, row, "not a number: " + text);
    }
    if (used != text.size()) fail(line, row, "not a number: " + text);
    return static_cast<unsigned>(v);
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Bits as "hi..lo", one bit "n", or several of those joined by '/'.
unsigned parse_bits(int line, const std::string &row, const std::string &text) {
    unsigned mask = 0;
    for (const std::string &item : split(text, '/')) {
        const size_t dots = item.find("..");
        unsigned hi, lo;
        if (dots == std::string::npos) {
            hi = lo = parse_number(line, row, item);
        } else {
            hi = parse_number(line, row, item.substr(0, dots));
            lo = parse_number(line, row, item.substr(dots + 2));
        }
        if (hi > 7 || lo > hi) fail(line, row, "bad bit range " + item);
        for (unsigned b = lo; b <= hi; ++b) mask |= 1u << b;
    }
    return mask;
}

unsigned popcount(unsigned v) {
    unsigned n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

std::string type_for(unsigned width) {
    if (width <= 8) return "u8";
    if (width <= 16) return "u16";
    if (width <= 32) return "u32";
    return "u64";
}

std::string c_type(const std::string &t) { return "uint" + t.substr(1) + "_t"; }

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

void check(const field &f) {
    const std::string row = f.block + " " + f.stem;
    unsigned total = 0;
    for (size_t i = 0; i < f.regs.size(); ++i) {
        const unsigned m = f.regs[i].mask;
        unsigned low = 0;
        while (((m >> low) & 1u) == 0) ++low;
        if (((m >> low) & ((m >> low) + 1)) != 0) fail(f.line, row, "bits are not contiguous in register " + hex(f.regs[i].offset, 3));
        if (i > 0 && (m != 0xFF || f.regs[i].offset + 1 != f.regs[i - 1].offset))
            fail(f.line, row, "register " + hex(f.regs[i].offset, 3) + " is not a whole byte one offset below the one before");
        total += popcount(m);
    }
    if (f.regs.size() > 8) fail(f.line, row, "more than 8 registers");
    if (total != f.width) fail(f.line, row, "parts add up to " + std::to_string(total) + " bits, not the width " + std::to_string(f.width));
    if (f.width == 0 || f.width > 64 || type_for(f.width) != f.type)
        fail(f.line, row, "type " + f.type + " does not fit width " + std::to_string(f.width));
}

bool write_file(const std::string &path, const std::string &text) {
    // Only rewrite when the text changed, so dependants are not rebuilt for nothing.
    std::ifstream in(path);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE OUT_DIR\n", argv[0]);
        return 2;
    }
    g_table = argv[1];
    const std::string out_dir = argv[2];
    std::ifstream in(g_table);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", g_table.c_str());
        return 1;
    }
    std::map<std::string, std::vector<unsigned>> blocks;
    std::vector<std::string> block_order;
    std::vector<field> fields;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "block") {
            if (w.size() < 3) fail(line, text, "a block needs a name and bases");
            for (size_t i = 2; i < w.size(); ++i) blocks[w[1]].push_back(parse_number(line, w[1], w[i]));
            block_order.push_back(w[1]);
            continue;
        }
        if (w.size() != 7 && w.size() != 8) fail(line, text, "expected 7 or 8 columns");
        field f;
        f.line = line;
        f.block = w[0];
        f.stem = w[1];
        const std::string row = f.block + " " + f.stem;
        if (blocks.find(f.block) == blocks.end()) fail(line, row, "unknown block " + f.block);
        if (w[2] != "Set" && w[2] != "Get" && w[2] != "SetGet") fail(line, row, "accessors must be Set, Get or SetGet");
        f.set = w[2] != "Get";
        f.get = w[2] != "Set";
        if (w[3] != "idx" && w[3] != "-") fail(line, row, "index column must be idx or -");
        f.index = w[3] == "idx";
        for (const std::string &r : split(w[4], '+')) {
            const size_t colon = r.find(':');
            if (colon == std::string::npos) fail(line, row, "register without bits: " + r);
            f.regs.push_back({parse_number(line, row, r.substr(0, colon)), parse_bits(line, row, r.substr(colon + 1))});
        }
        f.width = parse_number(line, row, w[5]);
        f.type = w[6];
        if (w.size() == 8) {
            if (!f.get) fail(line, row, "an exact Get name on a field without Get");
            f.get_name = w[7];
        }
        check(f);
        fields.push_back(f);
    }

    auto prefix = [](const field &f) { return "adrv9025_" + f.block + f.stem; };
    auto set_name = [&](const field &f) { return prefix(f) + "BfSet"; };
    auto get_name = [&](const field &f) { return f.get_name.empty() ? prefix(f) + "BfGet" : f.get_name; };
    auto set_sig = [&](const field &f) {
        return "int32_t " + set_name(f) + "(adrv9025_device *device, uint32_t baseAddr, " +
               (f.index ? "uint8_t index, " : "") + c_type(f.type) + " bfValue)";
    };
    auto get_sig = [&](const field &f) {
        return "int32_t " + get_name(f) + "(adrv9025_device *device, uint32_t baseAddr, " +
               (f.index ? "uint8_t index, " : "") + c_type(f.type) + " *bfValue)";
    };

    std::string h = "// Generated by adrv9025_bf_gen from the field table; do not edit.\n#pragma once\n\n"
                    "#include <cstdint>\n\n#include \"adrv9025/common/adrv9025_device.h\"\n\n";
    std::string c = "// Generated by adrv9025_bf_gen from the field table; do not edit.\n"
                    "#include \"adrv9025_bf.h\"\n\n#include \"adrv9025/regs/bf_accessor.h\"\n\nnamespace {\n\n";
    for (const std::string &b : block_order) {
        c += "constexpr uint32_t k" + b + "Bases[] = {";
        for (size_t i = 0; i < blocks[b].size(); ++i) c += (i ? ", " : "") + hex(blocks[b][i], 4);
        c += "};\n";
    }
    c += "\n";
    size_t accessors = 0;
    for (const field &f : fields) {
        const std::string id = f.block + f.stem;
        c += "constexpr adrv9025_bf_register kRegs" + id + "[] = {";
        for (size_t i = 0; i < f.regs.size(); ++i)
            c += std::string(i ? ", " : "") + "{" + hex(f.regs[i].offset, 3) + ", " + hex(f.regs[i].mask, 2) + "}";
        c += "};\nconstexpr adrv9025_bf_field kField" + id + " = {k" + f.block + "Bases, " +
             std::to_string(blocks[f.block].size()) + ", kRegs" + id + ", " + std::to_string(f.regs.size()) + "};\n";
    }
    c += "\n}  // namespace\n";
    for (const field &f : fields) {
        const std::string id = f.block + f.stem;
        const std::string idx = f.index ? "index" : "0";
        if (f.set) {
            h += set_sig(f) + ";\n";
            c += "\n" + set_sig(f) + " {\n    static constexpr adrv9025_bf_names names = {\"" + set_name(f) +
                 "\", \"Invalid " + set_name(f) + " Address\"};\n    return adrv9025_BfFieldSet(device, names, kField" +
                 id + ", baseAddr, " + idx + ", bfValue);\n}\n";
            ++accessors;
        }
        if (f.get) {
            h += get_sig(f) + ";\n";
            c += "\n" + get_sig(f) + " {\n    static constexpr adrv9025_bf_names names = {\"" + get_name(f) +
                 "\", \"Invalid " + get_name(f) + " Address\"};\n" +
                 "    if (bfValue == nullptr) return adrv9025_BfFieldGet(device, names, kField" + id + ", baseAddr, " +
                 idx + ", nullptr);\n" + "    uint64_t value = *bfValue;\n" +
                 "    const int32_t result = adrv9025_BfFieldGet(device, names, kField" + id + ", baseAddr, " + idx +
                 ", &value);\n" + "    *bfValue = static_cast<" + c_type(f.type) + ">(value);\n    return result;\n}\n";
            ++accessors;
        }
    }
    h += "\n// " + std::to_string(fields.size()) + " fields, " + std::to_string(accessors) + " accessors.\n";

    // Fields with both accessors, for the round-trip test.
    std::string t = "// Generated by adrv9025_bf_gen: every field with both accessors; do not edit.\n#pragma once\n\n"
                    "#include <cstdint>\n\n#include \"adrv9025_bf.h\"\n\n"
                    "struct adrv9025_bf_roundtrip {\n    const char *name;\n    uint32_t base;\n    unsigned width;\n"
                    "    int32_t (*set)(adrv9025_device *, uint32_t, uint64_t);\n"
                    "    int32_t (*get)(adrv9025_device *, uint32_t, uint64_t *);\n};\n\n"
                    "inline const adrv9025_bf_roundtrip adrv9025_bf_roundtrips[] = {\n";
    for (const field &f : fields) {
        if (!f.set || !f.get || f.index) continue;
        const std::string ty = c_type(f.type);
        for (unsigned base : blocks[f.block]) {
            t += "    {\"" + prefix(f) + "\", " + hex(base, 4) + ", " + std::to_string(f.width) + ",\n" +
                 "     [](adrv9025_device *d, uint32_t b, uint64_t v) { return " + set_name(f) +
                 "(d, b, static_cast<" + ty + ">(v)); },\n" +
                 "     [](adrv9025_device *d, uint32_t b, uint64_t *v) { " + ty + " x = 0; const int32_t r = " +
                 get_name(f) + "(d, b, &x); *v = x; return r; }},\n";
        }
    }
    t += "};\n";
    if (!write_file(out_dir + "/adrv9025_bf.h", h) || !write_file(out_dir + "/adrv9025_bf.cpp", c) ||
        !write_file(out_dir + "/adrv9025_bf_roundtrip.h", t)) {
        std::fprintf(stderr, "cannot write into %s\n", out_dir.c_str());
        return 1;
    }
    return 0;
}
