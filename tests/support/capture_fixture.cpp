#include "support/capture_fixture.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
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
    std::string path = File(name);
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

std::string Mixed_Records(std::mt19937& random, int lines, bool with_stops) {
    const char* const values[] = {"0",
                                  "5",
                                  "4.751",
                                  "-0.045",
                                  "+3",
                                  ".5",
                                  "5.",
                                  "-",
                                  ".",
                                  "-.",
                                  "1.2.3",
                                  "1e5",
                                  " 7",
                                  "7 ",
                                  "x",
                                  "",
                                  "1/2",
                                  "--1",
                                  "4-",
                                  "123456789",
                                  "12345678.12345678",
                                  "0.000000001",
                                  "9999999999999999",
                                  "9007199254740993",
                                  "-4.75000000",
                                  "99999999.9",
                                  "1.00000000",
                                  "4.5e0",
                                  "-1.25e-3",
                                  "2E+2",
                                  "1e5",
                                  "7.5e-22",
                                  "1e-23",
                                  "1e22",
                                  "3e23",
                                  "5e999",
                                  "1.5e",
                                  "2e-",
                                  "1e+-2",
                                  "-4.75e-1",
                                  "12345678.12345678e-05",
                                  "5E-06",
                                  ".5e1"};
    const char* const times[] = {"0.0001", "6299.9999", "-0.5",  "+1",
                                 "12",     "1.2.3",     "1/2",   "1234567890123456789012345.5",
                                 "",       " 3",        "1e3",   "\"9\"",
                                 "1.5e-3", "2e+1",      "1e999", "1e-99",
                                 "3E2"};
    const char* const line_ends[] = {"\n", "\r\n", "\r"};
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (int line = 0; line < lines; ++line) {
        const int roll = percent(random);
        std::string time = std::to_string(line) + "." + std::to_string(percent(random));
        // Values of one shape, and each its own, so that they never date two transitions alike
        // when a line of one field makes them the times.
        std::string value = std::to_string(100000 + line % 100000);
        value = (percent(random) < 50 ? "0.5" : "4.8") + value.substr(1);
        if (roll < 8) value = values[static_cast<std::size_t>(percent(random)) % std::size(values)];
        if (roll >= 8 && roll < 12) {
            time = times[static_cast<std::size_t>(percent(random)) % std::size(times)];
        }
        if (roll >= 12 && roll < 20) value = percent(random) < 50 ? "-0.25" : "+4.5";
        // Stretches of lines in exponent form, the way some instruments write them.
        if ((line / 200) % 3 == 1 && roll >= 23) {
            value = (percent(random) < 50 ? "-5.0" : "4.8") +
                    std::to_string(100000 + line % 100000).substr(1) +
                    (percent(random) < 50 ? "e-01" : "e+00");
            time = std::to_string(line) + ".0e-3";
        }
        if (!with_stops) {
            for (std::string* text_of_field : {&time, &value}) {
                const std::string& field = *text_of_field;
                if (field.find('"') != std::string::npos ||
                    field.find("e999") != std::string::npos) {
                    *text_of_field = "9";
                }
            }
        }
        const char* line_end = line_ends[percent(random) < 90 ? 0 : percent(random) % 3];
        if (roll == 20) {
            text += line_end;  // a blank line
        } else if (roll == 21) {
            text.append(time).append(line_end);  // one field
        } else if (roll == 22) {
            text.append(time).append(",").append(value).append(",").append(value).append(line_end);
        } else {
            text.append(time).append(",").append(value).append(line_end);
        }
    }
    return text;
}

}  // namespace kiravo::test
