#include "analysis/output/file_names.h"

#include <cstddef>

namespace kiravo {

namespace {

bool Is_Folder_Separator(char c) {
    return c == '/' || c == '\\';
}

std::size_t Name_Start(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (Is_Folder_Separator(path[i - 1])) return i;
    }
    return 0;
}

bool Is_Utf8_Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// Byte position where the last `count` characters of `text` begin, or npos if it has fewer.
std::size_t Start_Of_Last_Characters(std::string_view text, std::size_t count) {
    std::size_t pos = text.size();
    for (std::size_t seen = 0; seen < count; ++seen) {
        if (pos == 0) return std::string_view::npos;
        --pos;
        while (pos > 0 && Is_Utf8_Continuation(text[pos])) --pos;
    }
    return pos;
}

}  // namespace

std::string Extract_File_Name(std::string_view in_file_name) {
    return std::string(in_file_name.substr(Name_Start(in_file_name)));
}

std::string Rate_File_Path(std::string_view capture_path) {
    const std::size_t name_start = Name_Start(capture_path);
    const std::string_view name = capture_path.substr(name_start);
    // The cut must leave at least one character of the name.
    const std::size_t cut = Start_Of_Last_Characters(name, 4);
    std::string result;
    if (cut != std::string_view::npos && cut > 0) {
        result = capture_path.substr(0, name_start + cut);
    } else {
        result = capture_path;
    }
    result += Rate_File_Suffix;
    return result;
}

}  // namespace kiravo
