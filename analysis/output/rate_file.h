#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiravo {

// One line of the rate file: a transition's time, its sample's value and the raw rate
// (1 / the interval since the previous transition).
struct Rate_Record {
    double time = 0.0;
    double value = 0.0;
    double raw_rate = 0.0;
};

// Writes the rate file: one "time,value,raw_rate" line per record, CR LF line ends, no header.
// Numbers are the shortest text that reads back as the same value, with the period as separator.
// Only whole lines ever reach the disk: a failed write cuts the file back to its last complete
// line before it throws Analysis_Error(Rate_File_Failed).
class Rate_File {
  public:
    Rate_File() = default;
    ~Rate_File();
    Rate_File(const Rate_File&) = delete;
    Rate_File& operator=(const Rate_File&) = delete;

    // Creates the file, or empties it if it exists.
    void Create(const std::string& path);
    void Write_Record(const Rate_Record& record);
    // Writes out what is pending and releases the file; throws if that fails.
    void Close();
    // Releases the file after an error elsewhere, keeping every complete line; never throws.
    void Close_After_Error() noexcept;

  private:
    void Flush();

    std::string path_;
    int fd_ = -1;
    std::vector<char> pending_;
    std::uint64_t bytes_on_disk_ = 0;  // always at a line boundary
    std::int64_t lines_pending_ = 0;
    std::int64_t lines_written_ = 0;
};

}  // namespace kiravo
