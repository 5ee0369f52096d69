#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kiravo::test {

// The ways exporters write the same number.
enum class Number_Form {
    Fixed9,  // printf %.9f: 0.000500000
    Sci,     // printf %.6e: 5.000000e-04
    Spaced,  // shortest, a space after each separator: 0.0005, 4.98
    Quoted,  // shortest, in double quotes: "0.0005","4.98"
    Repr,    // shortest round-trip (Python, JavaScript, Rust): 4.987654321012345
    Numpy,   // printf %.18e (numpy's savetxt): 5.000000000000000104e-04
};
inline constexpr Number_Form Every_Number_Form[] = {Number_Form::Fixed9, Number_Form::Sci,
                                                    Number_Form::Spaced, Number_Form::Quoted,
                                                    Number_Form::Repr,   Number_Form::Numpy};
const char* Form_Name(Number_Form form);

std::string Format_Number(double value, Number_Form form, bool decimal_comma = false);

// One record line "time<sep>value<line end>" in the form (spaced puts a space after the
// separator, quoted quotes both fields).
std::string Format_Record(double time, double value, Number_Form form, char separator = ',',
                          bool decimal_comma = false, const std::string& line_end = "\r\n");

// A pulsed signal of `records` samples, time k * step from `start`: low values below 1, high
// ones above 4, now and then a value within a few units in the last place of a threshold (4 and
// 1), so that long mantissas must be read correctly rounded to find the right transitions.
std::vector<std::pair<double, double>> Pulsed_Signal(std::mt19937& random, int records,
                                                     double step = 0.0005, double start = 0.0);

}  // namespace kiravo::test
