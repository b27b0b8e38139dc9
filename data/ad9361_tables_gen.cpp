// Turns the AD9361's transcribed tables (receive gain table, RF synthesizer settings) into constexpr
// arrays. Usage: ad9361_tables_gen GAIN_TABLE SYNTH_TABLE OUT_HEADER. Fails on a table that does not
// have the expected shape.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::cerr << "ad9361_tables_gen: " << what << "\n";
    std::exit(1);
}

std::vector<std::string> lines_of(const char *path) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(trim(cur));
    return out;
}

std::vector<int> numbers(const std::string &s) {
    std::istringstream in(s);
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

int number(const std::string &s) {
    const auto v = numbers(s);
    if (v.size() != 1) fail("not one number: '" + s + "'");
    return v[0];
}

// "0, 1, 34-40" or "35 and 36" -> row numbers.
std::vector<int> row_list(std::string s) {
    for (size_t p; (p = s.find(" and ")) != std::string::npos;) s.replace(p, 5, ", ");
    std::vector<int> out;
    for (const auto &item : split(s, ',')) {
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
            out.push_back(number(item));
        } else {
            const int a = number(item.substr(0, dash)), b = number(item.substr(dash + 1));
            if (b < a) fail("bad range " + item);
            for (int r = a; r <= b; ++r) out.push_back(r);
        }
    }
    return out;
}

constexpr int kRows = 53;
constexpr int kSets = 6;  // FDD ranges 0-2, then TDD ranges 0-2
// Width in bits of each setting byte's field in the synthesizer's registers.
constexpr int kWidth[12] = {4, 4, 3, 2, 5, 4, 6, 4, 4, 4, 4, 4};

struct synth_row {
    int vco = -1;
    int bytes[12] = {};
};

int set_index(const std::string &table, int range) {
    if (range < 0 || range > 2) fail("bad range");
    if (table == "FDD") return range;
    if (table == "TDD") return 3 + range;
    fail("bad table " + table);
}

void parse_synth(const std::vector<std::string> &lines, synth_row sets[kSets][kRows]) {
    int main_rows = 0, byte_rows = 0;
    for (const auto &line : lines) {
        if (line.rfind("| ", 0) == 0 && line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            const auto cells = split(line.substr(1, line.size() - 2), '|');
            if (cells.size() != 9) fail("row line with " + std::to_string(cells.size()) + " cells: " + line);
            const int row = number(cells[0]);
            if (row != main_rows) fail("rows out of order at " + line);
            const auto b05 = numbers(cells[2]);
            if (b05.size() != 6) fail("bytes 0-5 not six numbers: " + line);
            for (int s = 0; s < kSets; ++s) {
                synth_row &r = sets[s][row];
                r.vco = number(cells[1]);
                for (int i = 0; i < 6; ++i) r.bytes[i] = b05[i];
                r.bytes[6] = number(cells[3 + s]);
                for (int i = 7; i < 12; ++i) r.bytes[i] = -1;
            }
            ++main_rows;
        } else if (line.rfind("- row", 0) == 0) {
            // "- rows 4-6: 13 1 5 2 15 12 in FDD range 1 and TDD range 2;"
            const auto colon = line.find(':');
            const std::string head = line.substr(line.find(' ', 2) + 1, colon - line.find(' ', 2) - 1);
            const auto rows = row_list(head);
            std::string rest = trim(line.substr(colon + 1));
            if (!rest.empty() && (rest.back() == ';' || rest.back() == '.')) rest.pop_back();
            // Groups "BYTES in SETS" separated by ", " where a new group starts with a digit.
            std::vector<std::string> groups;
            for (const auto &part : split(rest, ',')) {
                if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0])))
                    groups.push_back(part);
                else if (!groups.empty())
                    groups.back() += ", " + part;
                else
                    fail("bad variant line " + line);
            }
            for (const auto &g : groups) {
                const auto in = g.find(" in ");
                if (in == std::string::npos) fail("bad variant group " + g);
                const auto bytes = numbers(g.substr(0, in));
                if (bytes.size() != 6) fail("variant bytes not six numbers: " + g);
                std::string targets = g.substr(in + 4);
                for (size_t p; (p = targets.find(" and ")) != std::string::npos;) targets.replace(p, 5, ", ");
                for (const auto &t : split(targets, ',')) {
                    std::istringstream ts(t);
                    std::string table, word;
                    int range = -1;
                    ts >> table >> word >> range;
                    if (word != "range") fail("bad variant target " + t);
                    const int s = set_index(table, range);
                    for (int r : rows) {
                        if (r < 0 || r >= kRows) fail("variant row out of range");
                        for (int i = 0; i < 6; ++i) sets[s][r].bytes[i] = bytes[i];
                    }
                }
            }
        } else if (line.rfind("| FDD, ", 0) == 0 || line.rfind("| TDD, ", 0) == 0) {
            const auto cells = split(line.substr(1, line.size() - 2), '|');
            if (cells.size() != 6) fail("bytes 7-11 line with wrong cell count: " + line);
            const auto id = split(cells[0], ',');
            const int s = set_index(id[0], number(id[1]));
            for (int k = 0; k < 5; ++k) {
                const auto parts = split(cells[1 + k], ';');
                const int all = number(parts[0]);
                for (int r = 0; r < kRows; ++r) sets[s][r].bytes[7 + k] = all;
                for (size_t p = 1; p < parts.size(); ++p) {
                    const auto in = parts[p].find(" in row");
                    if (in == std::string::npos) fail("bad exception " + parts[p]);
                    const int v = number(parts[p].substr(0, in));
                    std::string list = parts[p].substr(in + 7);
                    if (!list.empty() && list[0] == 's') list = list.substr(1);
                    for (int r : row_list(list)) {
                        if (r < 0 || r >= kRows) fail("exception row out of range");
                        sets[s][r].bytes[7 + k] = v;
                    }
                }
            }
            ++byte_rows;
        }
    }
    if (main_rows != kRows) fail("synthesizer table has " + std::to_string(main_rows) + " rows, not 53");
    if (byte_rows != kSets) fail("bytes 7-11 table has " + std::to_string(byte_rows) + " row sets, not 6");
    for (int s = 0; s < kSets; ++s) {
        for (int r = 0; r < kRows; ++r) {
            if (sets[s][r].vco != sets[0][r].vco) fail("VCO column differs between row sets");
            if (r > 0 && sets[s][r].vco >= sets[s][r - 1].vco) fail("VCO column not descending at row " + std::to_string(r));
            for (int i = 0; i < 12; ++i) {
                const int v = sets[s][r].bytes[i];
                if (v < 0 || v >= (1 << kWidth[i]))
                    fail("byte " + std::to_string(i) + " of row " + std::to_string(r) + " too wide: " + std::to_string(v));
            }
        }
    }
}

void parse_gain(const std::vector<std::string> &lines, int table[3][77][3]) {
    int bands = 0;
    for (const auto &line : lines) {
        if (line.rfind("Band ", 0) != 0) continue;
        const int band = line[5] - '0';
        if (band != bands) fail("gain bands out of order");
        std::istringstream in(line.substr(line.find(':') + 1));
        int rows = 0;
        for (std::string word; in >> word; ++rows) {
            if (word.size() != 6 || rows >= 77) fail("gain table row '" + word + "' in band " + std::to_string(band));
            for (int b = 0; b < 3; ++b) table[band][rows][b] = static_cast<int>(std::stoul(word.substr(2 * b, 2), nullptr, 16));
        }
        if (rows != 77) fail("gain band " + std::to_string(band) + " has " + std::to_string(rows) + " rows, not 77");
        ++bands;
    }
    if (bands != 3) fail("gain table has " + std::to_string(bands) + " bands, not 3");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) fail("usage: ad9361_tables_gen GAIN_TABLE SYNTH_TABLE OUT_HEADER");
    static int gain[3][77][3];
    static synth_row sets[kSets][kRows];
    parse_gain(lines_of(argv[1]), gain);
    parse_synth(lines_of(argv[2]), sets);

    std::ostringstream o;
    o << "// Generated from data/ad9361_gain_table.txt and data/ad9361_synth_table.txt; do not edit.\n"
         "#pragma once\n\n#include <cstdint>\n\nnamespace tamlo::ad9361 {\n\n"
         "struct SynthLUT {\n    uint16_t VCO_MHz;\n    uint8_t setting[12];\n};\n\n"
         "inline constexpr uint8_t full_gain_table[3][77][3] = {\n";
    for (int b = 0; b < 3; ++b) {
        o << "    {";
        for (int r = 0; r < 77; ++r)
            o << (r % 8 == 0 ? "\n        " : " ") << "{" << gain[b][r][0] << ", " << gain[b][r][1] << ", " << gain[b][r][2] << "},";
        o << "\n    },\n";
    }
    o << "};\n";
    for (int t = 0; t < 2; ++t) {
        o << "\ninline constexpr SynthLUT " << (t == 0 ? "SynthLUT_FDD" : "SynthLUT_TDD") << "[3][53] = {\n";
        for (int range = 0; range < 3; ++range) {
            o << "    {\n";
            for (int r = 0; r < kRows; ++r) {
                const synth_row &row = sets[3 * t + range][r];
                o << "        {" << row.vco << ", {";
                for (int i = 0; i < 12; ++i) o << (i ? ", " : "") << row.bytes[i];
                o << "}},\n";
            }
            o << "    },\n";
        }
        o << "};\n";
    }
    o << "\n}  // namespace tamlo::ad9361\n";
    std::ofstream out(argv[3]);
    out << o.str();
    if (!out) fail(std::string("cannot write ") + argv[3]);
    return 0;
}
