/*
 * Turns a per-board list of offsets into a register block and passes accesses to hooks. rows is
 * the single source: specs derives the write protection from it, and the constructor the set of
 * offsets that read32 lets through. A register added to the list is therefore readable and mapped
 * without further changes, while its behaviour comes from hooks.
 */
#include "sim/fpga/board_registers.h"

#include <set>
#include <vector>

namespace sim {

namespace {

struct Row {
    uint32_t offset;
    bool fpga;  // written by the FPGA: read-only to the host
};

// Each board's registers, from the board's register list.
std::vector<Row> rows(Board b) {
    const bool q = b == Board::kQ730;
    std::vector<Row> r{{0, true},    {4, false},   {8, false},   {12, false},  {16, false},  {20, false},
                       {24, false},  {28, false},  {32, false},  {40, false},  {64, true},   {68, true},
                       {72, true},   {76, true},   {108, false}, {116, false}, {120, false}, {128, true},
                       {132, true},  {144, true},  {160, true},  {164, true},  {176, true},  {192, false},
                       {204, false}, {208, false}, {240, false}, {244, false}, {316, true},  {392, true}};
    if (q) {
        for (Row x : {Row{36, false}, Row{48, false}, Row{56, true}, Row{388, false}, Row{400, true},
                      Row{404, true}, Row{408, true}, Row{412, true}, Row{420, true}, Row{428, true},
                      Row{436, true}})
            r.push_back(x);
    } else {
        // The second chip's rows, then the registers only this board has.
        for (Row x : {Row{80, true}, Row{84, true}, Row{136, true}, Row{140, true}, Row{168, true},
                      Row{172, true}, Row{60, false}, Row{112, false}, Row{248, false}, Row{284, false},
                      Row{288, false}, Row{292, false}, Row{296, false}, Row{320, false}, Row{324, false},
                      Row{328, false}, Row{332, false}, Row{336, false}, Row{340, false}, Row{344, false},
                      Row{348, false}, Row{352, false}, Row{356, false}, Row{360, false}, Row{364, false},
                      Row{368, false}})
            r.push_back(x);
    }
    return r;
}

std::vector<RegisterSpec> specs(Board b) {
    std::vector<RegisterSpec> s;
    // The third field masks the bits the host cannot write: all ones for offset 64, which the FPGA
    // writes, and 0 for offset 4.
    for (const Row &r : rows(b)) s.push_back({r.offset, 0, r.fpga ? 0xFFFFFFFFu : 0u, 0, 0});
    // Relies on offset 0 staying the first row, since the model code is set by position.
    s[0].reset_value = b == Board::kQ730 ? 730 : 3900;
    return s;
}

}  // namespace

BoardRegisters::BoardRegisters(Board board) : RegisterBlock(0x1000, specs(board)) {
    for (const Row &r : rows(board)) listed_.insert(r.offset);
}

uint32_t BoardRegisters::read32(uint64_t offset) {
    // Offset 248 is listed for the HVL3900 only, so on a Q730 it reads 0 here and no read hook
    // sees it.
    if (listed_.count(offset) == 0) return 0;
    return RegisterBlock::read32(offset);
}

void BoardRegisters::on_write(uint64_t offset, uint32_t value) {
    for (auto &h : write_hooks_) h(static_cast<uint32_t>(offset), value);
}

uint32_t BoardRegisters::on_read(uint64_t offset, uint32_t value) {
    // Each hook gets the result of the one before, so order matters: from 5, adding 1 and then
    // doubling gives 12. The stored register keeps its value.
    for (auto &h : read_hooks_) value = h(static_cast<uint32_t>(offset), value);
    return value;
}

}  // namespace sim
