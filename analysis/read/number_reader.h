#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/core/number_text.h"
#include "analysis/detect/value_conditions.h"

namespace kiravo {

// The one number reader of the field grammar. A field's text (blanks trimmed, quotes removed)
// is a number when it is an optional sign, digits with at most one decimal point (at least one
// digit) and an optional exponent (E or e, optional sign, digits). The decimal point is the
// period, or the comma for a layout with decimal commas.
//
// Most fields are only looked at, not converted: Scan_Decimal measures the text in one pass,
// and the detector's questions about a value are answered from the measurement (exactly as the
// converted value would answer them); the text is converted only where its value is needed.
struct Decimal_Text {
    enum class Form : std::uint8_t { Number, Not_A_Number };
    Form form = Form::Not_A_Number;
    bool negative = false;
    bool truncated = false;      // nonzero digits beyond the kept ones were dropped
    std::uint64_t mantissa = 0;  // the first Kept_Digits significant digits
    int exponent = 0;            // the number is about mantissa * 10^exponent
    int leading_exponent = 0;    // the decimal exponent of the first significant digit

    static constexpr int Kept_Digits = 15;
    bool Is_Number() const { return form == Form::Number; }
};

Decimal_Text Scan_Decimal(std::string_view text, char decimal_point);
// The same for the number that starts at `p`: where its text stops (at `end` at the latest);
// a Number only if what it read is one.
const char* Scan_Decimal_Prefix(const char* p, const char* end, char decimal_point,
                                Decimal_Text& number);

// The value of a field read by Scan_Decimal as a number; Out_Of_Range beyond the 64-bit range.
Number_Reading Convert_Decimal(std::string_view text, char decimal_point);

// Whether a number's magnitude may be beyond the 64-bit range (then Convert_Decimal decides).
inline bool May_Be_Out_Of_Range(const Decimal_Text& number) {
    return number.mantissa != 0 && number.leading_exponent >= 308;
}

// Value_Conditions::Of() of the number, found from the measurement where that is exact and by
// converting the text where it is not (long mantissas close to a threshold, far exponents).
unsigned Value_Bits(const Decimal_Text& number, std::string_view text, char decimal_point,
                    const Value_Conditions& conditions);

}  // namespace kiravo
