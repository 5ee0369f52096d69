#include "analysis/read/plain_number.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "analysis/core/number_text.h"

namespace kiravo {
namespace {

// The fast form must give bit for bit what the general conversion gives, or decline.
TEST(Parse_Plain_Number, AgreesBitForBitWithTheGeneralConversion) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(0, 10);
    std::uniform_int_distribution<int> coin(0, 3);
    const char* const delimiters[] = {",", "\r\n", "\n", "\r"};
    int fast = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (coin(random) == 0) text += coin(random) < 2 ? "-" : "+";
        for (int k = length(random); k > 0; --k) text += static_cast<char>('0' + digit(random));
        if (coin(random) != 0) {
            text += '.';
            for (int k = length(random); k > 0; --k) text += static_cast<char>('0' + digit(random));
        }
        char buffer[64] = {};
        std::memcpy(buffer, text.data(), text.size());
        const char* delimiter = delimiters[coin(random)];
        std::memcpy(buffer + text.size(), delimiter, std::strlen(delimiter));
        double numerator = 0.0;
        double scale = 0.0;
        const char* end = Parse_Plain_Number(buffer, numerator, scale);
        if (end == nullptr) continue;
        ++fast;
        ASSERT_EQ(end, buffer + text.size()) << text;
        const Number_Reading general = Read_Decimal(text);
        ASSERT_EQ(general.status, Number_Reading::Status::Number) << text;
        const double value = numerator / scale;
        ASSERT_EQ(std::memcmp(&value, &general.value, sizeof value), 0)
            << text << ": " << value << " against " << general.value;
    }
    EXPECT_GT(fast, 100000);  // most of these shapes take the fast form
}

TEST(Parse_Plain_Number, DeclinesEveryOtherForm) {
    for (const char* text : {"", "-", ".", "1e5,", " 1,", "1 ,", "123456789.5,", "1.123456789,",
                             "1.2.3,", "--1,", "12V,", "0x1,", "\"1\","}) {
        char buffer[64] = {};
        std::memcpy(buffer, text, std::strlen(text));
        double numerator = 0.0;
        double scale = 0.0;
        EXPECT_EQ(Parse_Plain_Number(buffer, numerator, scale), nullptr) << text;
    }
}

}  // namespace
}  // namespace kiravo
