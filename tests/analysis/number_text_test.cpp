#include "analysis/core/number_text.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"

namespace kiravo {
namespace {

using Status = Number_Reading::Status;

TEST(Read_Decimal, AcceptsOnlyThePlainDecimalForm) {
    const struct {
        const char* text;
        Status status;
        double value;
    } cases[] = {
        {"12", Status::Number, 12.0},
        {" -5E-1 ", Status::Number, -0.5},
        {".5", Status::Number, 0.5},
        {"5.", Status::Number, 5.0},
        {"+2.25e+2", Status::Number, 225.0},
        {"\t7\t", Status::Number, 7.0},
        {"1e-999999999", Status::Number, 0.0},
        {"0.1", Status::Number, 0.1},
        {"", Status::Not_A_Number, 0.0},
        {"-", Status::Not_A_Number, 0.0},
        {".", Status::Not_A_Number, 0.0},
        {"1e", Status::Not_A_Number, 0.0},
        {"e5", Status::Not_A_Number, 0.0},
        {"12V", Status::Not_A_Number, 0.0},
        {"1 2", Status::Not_A_Number, 0.0},
        {"inf", Status::Not_A_Number, 0.0},
        {"nan", Status::Not_A_Number, 0.0},
        {"0x1A", Status::Not_A_Number, 0.0},
        {"1,5", Status::Not_A_Number, 0.0},
        {"--1", Status::Not_A_Number, 0.0},
        {"1e999999999", Status::Out_Of_Range, 0.0},
        {"-1e309", Status::Out_Of_Range, 0.0},
    };
    for (const auto& c : cases) {
        const Number_Reading reading = Read_Decimal(c.text);
        EXPECT_EQ(reading.status, c.status) << c.text;
        EXPECT_EQ(reading.value, c.value) << c.text;
    }
}

TEST(Read_Decimal, HundredThousandDigitsStillRoundCorrectly) {
    std::string digits = "0." + std::string(100000, '0') + "1";
    EXPECT_EQ(Read_Decimal(digits).value, 0.0);
    std::string one = "1." + std::string(100000, '0');
    EXPECT_EQ(Read_Decimal(one).value, 1.0);
    EXPECT_EQ(Read_Decimal("1" + std::string(100000, '0')).status, Status::Out_Of_Range);
}

TEST(Read_Setting_Number, UsesTheUsersSeparatorThenThePeriod) {
    EXPECT_EQ(Read_Setting_Number("2,5", "multiplier", ','), 2.5);
    EXPECT_EQ(Read_Setting_Number("2.5", "multiplier", ','), 2.5);
    EXPECT_EQ(Read_Setting_Number(" 30 ", "multiplier", '.'), 30.0);
    for (const char* bad : {"", "abc", "1.000,5", "2,5", "1e400"}) {
        try {
            Read_Setting_Number(bad, "upper threshold", '.');
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Analysis_Error& error) {
            EXPECT_EQ(error.kind(), Analysis_Error::Kind::Not_A_Number);
            EXPECT_NE(std::string(error.what()).find("upper threshold \"" + std::string(bad)),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(Write_Number_Text, ReadsBackBitForBit) {
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t b = bits(random);
        const auto value = std::bit_cast<double>(b);
        if (!std::isfinite(value)) continue;
        char text[Max_Number_Text];
        const std::size_t n = Write_Number_Text(value, text);
        const Number_Reading back = Read_Decimal(std::string_view(text, n));
        ASSERT_EQ(back.status, Status::Number) << std::string(text, n);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back.value), b) << std::string(text, n);
    }
    char text[Max_Number_Text];
    EXPECT_EQ(std::string(text, Write_Number_Text(-0.25, text)), "-0.25");
    EXPECT_EQ(std::string(text, Write_Number_Text(4.0, text)), "4");
}

}  // namespace
}  // namespace kiravo
