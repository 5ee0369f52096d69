#pragma once

#include <string_view>

namespace kiravo {

// The marks a capture's text may start with. The reading passes over UTF-8's and refuses text
// after UTF-16's; the layout guess does the same.
inline constexpr std::string_view Utf8_Byte_Order_Mark = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16_Byte_Order_Marks[] = {"\xFF\xFE", "\xFE\xFF"};

inline bool Starts_With_Utf16_Mark(std::string_view text) {
    for (const std::string_view mark : Utf16_Byte_Order_Marks) {
        if (text.starts_with(mark)) return true;
    }
    return false;
}

}  // namespace kiravo
