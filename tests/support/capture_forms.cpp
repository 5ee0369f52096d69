#include "support/capture_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kiravo::test {

const char* Form_Name(Number_Form form) {
    switch (form) {
        case Number_Form::Fixed9:
            return "fixed9";
        case Number_Form::Sci:
            return "sci";
        case Number_Form::Spaced:
            return "spaced";
        case Number_Form::Quoted:
            return "quoted";
        case Number_Form::Repr:
            return "repr";
        case Number_Form::Numpy:
            return "numpy";
    }
    return "?";
}

std::string Format_Number(double value, Number_Form form, bool decimal_comma) {
    char text[64];
    std::string out;
    switch (form) {
        case Number_Form::Fixed9:
            std::snprintf(text, sizeof text, "%.9f", value);
            out = text;
            break;
        case Number_Form::Sci:
            std::snprintf(text, sizeof text, "%.6e", value);
            out = text;
            break;
        case Number_Form::Numpy:
            std::snprintf(text, sizeof text, "%.18e", value);
            out = text;
            break;
        case Number_Form::Spaced:
        case Number_Form::Quoted:
        case Number_Form::Repr:
            out.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
            break;
    }
    if (decimal_comma) {
        for (char& c : out) {
            if (c == '.') c = ',';
        }
    }
    return out;
}

std::string Format_Record(double time, double value, Number_Form form, char separator,
                          bool decimal_comma, const std::string& line_end) {
    std::string t = Format_Number(time, form, decimal_comma);
    std::string v = Format_Number(value, form, decimal_comma);
    if (form == Number_Form::Quoted) {
        t = "\"" + t + "\"";
        v = "\"" + v + "\"";
    }
    const std::string between =
        std::string(1, separator) + (form == Number_Form::Spaced ? " " : "");
    return t + between + v + line_end;
}

std::vector<std::pair<double, double>> Pulsed_Signal(std::mt19937& random, int records, double step,
                                                     double start) {
    std::uniform_real_distribution<double> low(0.05, 0.95);
    std::uniform_real_distribution<double> high(4.05, 4.95);
    std::uniform_int_distribution<int> roll(0, 99);
    std::uniform_int_distribution<int> ulps(-3, 3);
    std::uniform_int_distribution<int> length(4, 9);
    std::vector<std::pair<double, double>> samples;
    samples.reserve(static_cast<std::size_t>(records));
    bool is_high = false;
    int left = length(random);
    for (int k = 0; k < records; ++k) {
        if (--left <= 0) {
            is_high = !is_high;
            left = length(random);
        }
        double value = is_high ? high(random) : low(random);
        if (roll(random) < 6) {
            // A few units in the last place from a threshold, or on it.
            double near = roll(random) < 50 ? 4.0 : 1.0;
            for (int u = ulps(random); u != 0; u += u > 0 ? -1 : 1) {
                near = std::nextafter(near, u > 0 ? 10.0 : -10.0);
            }
            value = near;
        }
        samples.emplace_back(start + static_cast<double>(k) * step, value);
    }
    return samples;
}

}  // namespace kiravo::test
