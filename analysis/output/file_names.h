#pragma once

#include <string>
#include <string_view>

namespace kiravo {

inline constexpr std::string_view Rate_File_Suffix = "_out.csv";

// The file-name part of a path: what follows its last "/" or "\", or the whole text.
std::string Extract_File_Name(std::string_view in_file_name);

// The rate file beside a capture: the name loses its last 4 characters (its ".csv") and gains
// "_out.csv". A name of 4 characters or fewer keeps all of them, so the rate file never leaves
// the capture's folder and never has the capture's own path. Characters are counted in UTF-8.
std::string Rate_File_Path(std::string_view capture_path);

}  // namespace kiravo
