// The open string's grammar: interface selection, key lookup, numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamlo::open_string {

constexpr size_t kWorkingCopy = 128;  // holds at most 127 characters

// The interface kind that the name before the first ':' selects, or nullopt.
std::optional<uint32_t> select_interface(std::string_view text);

// The value of `key` (first occurrence anywhere), up to the next ',' or the end; may be empty.
std::optional<std::string_view> find_key(std::string_view text, std::string_view key);

// A decimal number: leading white space, one sign, digits up to the first non-digit; no digits
// reads 0. Wraps modulo 2^64; callers keep the bits of their field.
int64_t parse_number(std::string_view value);

// True when the value's digits denote a number of 0..max (used where wrapping would name another device).
bool fits(std::string_view value, uint64_t max);

}  // namespace tamlo::open_string
