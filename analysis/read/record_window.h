#pragma once

// The five-record window over the record fields as the grammar counts them (time, value, time,
// value, ...): where each of its positions lies, given the value field that completes it, and
// when a window holds five records of the capture. The scanner and the joiner both place the
// window with these; nothing here reads a field.

#include <cstdint>

namespace kiravo::record_window {

// A transition is tested on five records: position 1 is the newest, position 5 the oldest,
// which dates it.
inline constexpr int Records = 5;
inline constexpr int Newest_Position = 1;
inline constexpr int Oldest_Position = Records;
// The record after the oldest, whose value must have stepped past the nearer threshold.
inline constexpr int Stepped_Position = Records - 1;

// The first value field (from 0) whose window holds five records; before it the window would
// reach in front of the capture.
inline constexpr std::uint64_t First_Full_Value_Field = 2 * Records - 1;

constexpr bool Is_Full(std::uint64_t value_field) {
    return value_field >= First_Full_Value_Field;
}

// The value field of `position` in the window that `newest_value_field` completes, and its
// record's time field just before it. Unsigned arithmetic wraps as the rings' masks expect.
constexpr std::uint64_t Value_Field(std::uint64_t newest_value_field, int position) {
    return newest_value_field - 2 * static_cast<std::uint64_t>(position - Newest_Position);
}
constexpr std::uint64_t Time_Field(std::uint64_t newest_value_field, int position) {
    return Value_Field(newest_value_field, position) - 1;
}

// The same counted from the oldest record, as the crossing searches walk it: `k` 0 is
// position 5, `k` 4 is position 1.
constexpr int Position_From_Oldest(int k) {
    return Oldest_Position - k;
}

// Each value field's conditions take 4 bits of the window's word, the newest in the lowest.
inline constexpr unsigned Condition_Bits = 4;
constexpr std::uint64_t Conditions_At(int position, unsigned conditions) {
    return std::uint64_t{conditions}
           << (Condition_Bits * static_cast<unsigned>(position - Newest_Position));
}

}  // namespace kiravo::record_window
