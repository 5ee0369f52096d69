#include "support/capture_fixture.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kiravo::test {

Temp_Folder::Temp_Folder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kiravo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

Temp_Folder::~Temp_Folder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string Temp_Folder::Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write test file " + path);
    return path;
}

std::string Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Header_Line() {
    return "Model,Test,Serial,1,Channel,A,Rate,100,Unit,s,Value,V,Start,0,Note,none\r\n";
}

std::string Pulse_Records(int pulses, const std::string& line_end, double step, int first_record,
                          const char* low, const char* high) {
    std::string text;
    for (int r = first_record; r < first_record + pulses * 8; ++r) {
        text += std::to_string(r * step) + "," + (r % 8 < 4 ? low : high) + line_end;
    }
    return text;
}

std::string Capture_Of_Values(const std::vector<double>& values, double step) {
    std::string text = Header_Line();
    for (std::size_t k = 0; k < values.size(); ++k) {
        char number[32];
        const double time = static_cast<double>(k) * step;
        text.append(number, std::to_chars(number, number + sizeof number, time).ptr);
        text += ',';
        text.append(number, std::to_chars(number, number + sizeof number, values[k]).ptr);
        text += "\r\n";
    }
    return text;
}

}  // namespace kiravo::test
