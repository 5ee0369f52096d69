#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kiravo {

// How a capture field or a setting's text reads as a number.
struct Number_Reading {
    enum class Status { Number, Not_A_Number, Out_Of_Range };
    Status status = Status::Not_A_Number;
    double value = 0.0;
};

// The whole text, spaces and tabs trimmed, must be an optional sign, digits with an optional
// period (at least one digit) and an optional exponent (E or e, optional sign, digits).
// Anything else ("inf", "nan", hex, "12V") is Not_A_Number; a number whose magnitude is beyond
// the 64-bit range is Out_Of_Range. The period is the separator whatever the locale.
Number_Reading Read_Decimal(std::string_view text);

// A setting typed by the user: read with the user's decimal separator (group separators are not
// allowed), failing that with the period. Throws Analysis_Error(Not_A_Number) naming the setting.
double Read_Setting_Number(std::string_view text, std::string_view setting_name);

// Same, with the user's decimal separator given, for tests that must not depend on the machine.
double Read_Setting_Number(std::string_view text, std::string_view setting_name,
                           char user_decimal_point);

// A figure as a report gives it: the value when it is finite, none for an infinity or a NaN.
inline std::optional<double> Finite_Or_None(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The user's decimal separator, from the environment's locale as it was at the first call; '.'
// when it has none.
char User_Decimal_Point();

// The shortest text that reads back as the same 64-bit value; the period as separator.
// Writes at most Max_Number_Text bytes and returns their count.
inline constexpr std::size_t Max_Number_Text = 32;
std::size_t Write_Number_Text(double value, char* out);

}  // namespace kiravo
