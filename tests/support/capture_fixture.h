#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kiravo::test {

// A fresh folder for one test, removed with everything in it when the test ends.
class Temp_Folder {
  public:
    Temp_Folder();
    ~Temp_Folder();
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

std::string Read_File(const std::string& path);

// A valid 16-field header line.
std::string Header_Line();

// Records of `pulses` pulses of four `low` samples then four `high` ones, record r at time
// r * step, numbered from `first_record`, each line ended by `line_end`.
std::string Pulse_Records(int pulses, const std::string& line_end = "\r\n", double step = 0.01,
                          int first_record = 0, const char* low = "0", const char* high = "5");

// A capture of the given values, the k-th (from 0) at time k * step.
std::string Capture_Of_Values(const std::vector<double>& values, double step = 0.01);

// Lines mostly of two fields in the forms captures use, with every near miss of those forms
// mixed in: signs, lone periods, too many digits, exponents, blanks, odd field counts and,
// unless left out, what stops a run or its fast reading: quotes and numbers beyond range.
std::string Mixed_Records(std::mt19937& random, int lines, bool with_stops = true);

}  // namespace kiravo::test
