#include "analysis/core/number_text.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <string>

#include <fast_float/fast_float.h>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}
bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim_Blanks(std::string_view text) {
    while (!text.empty() && Is_Blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && Is_Blank(text.back())) text.remove_suffix(1);
    return text;
}

// True when `text` (no sign) is digits with an optional period and an optional exponent.
bool Has_Decimal_Form(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    std::size_t digits = 0;
    while (i < n && Is_Digit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && Is_Digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < n && Is_Digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == n;
}

}  // namespace

Number_Reading Read_Decimal(std::string_view text) {
    text = Trim_Blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!Has_Decimal_Form(text)) return {};
    double value = 0.0;
    const auto result = fast_float::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return {};
    if (std::isinf(value)) return {Number_Reading::Status::Out_Of_Range, 0.0};
    return {Number_Reading::Status::Number, negative ? -value : value};
}

double Read_Setting_Number(std::string_view text, std::string_view setting_name,
                           char user_decimal_point) {
    if (user_decimal_point != '.' && text.find('.') == std::string_view::npos &&
        text.find(user_decimal_point) != std::string_view::npos) {
        std::string local(text);
        const std::size_t at = local.find(user_decimal_point);
        local[at] = '.';
        const Number_Reading reading = Read_Decimal(local);
        if (reading.status == Number_Reading::Status::Number) return reading.value;
    }
    const Number_Reading reading = Read_Decimal(text);
    if (reading.status == Number_Reading::Status::Number) return reading.value;
    throw Analysis_Error(Analysis_Error::Kind::Not_A_Number,
                         Failure{.cause = reading.status == Number_Reading::Status::Out_Of_Range
                                              ? Failure_Cause::Setting_Beyond_Range
                                              : Failure_Cause::Setting_Not_A_Number,
                                 .name = std::string(setting_name),
                                 .field_text = std::string(text)});
}

double Read_Setting_Number(std::string_view text, std::string_view setting_name) {
    return Read_Setting_Number(text, setting_name, User_Decimal_Point());
}

char User_Decimal_Point() {
    // Once a process: making the environment's locale takes 0.3 to 0.6 ms, which every run paid.
    static const char decimal_point = [] {
        try {
            return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
        } catch (const std::runtime_error&) {
            return '.';  // the environment names a locale this machine does not have
        }
    }();
    return decimal_point;
}

std::size_t Write_Number_Text(double value, char* out) {
    const auto result = std::to_chars(out, out + Max_Number_Text, value);
    return static_cast<std::size_t>(result.ptr - out);
}

}  // namespace kiravo
