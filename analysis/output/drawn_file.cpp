#include "analysis/output/drawn_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace kiravo {

bool Ends_As_Its_Form(const std::string& path, std::string extension) {
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file.tellg();
    if (!file || size <= 0) return false;
    const std::streamoff tail_size = std::min<std::streamoff>(size, 64);
    std::string tail(static_cast<std::size_t>(tail_size), '\0');
    file.seekg(size - tail_size);
    file.read(tail.data(), tail_size);
    if (!file) return false;
    if (extension == "png") {
        static constexpr char End[] = "IEND\xae\x42\x60\x82";  // the last chunk and its check
        return tail.size() >= 8 && tail.compare(tail.size() - 8, 8, End, 8) == 0;
    }
    if (extension == "svg") return tail.find("</svg>") != std::string::npos;
    return tail.find("%%EOF") != std::string::npos;
}

}  // namespace kiravo
