#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/output/replacement_file.h"

namespace kiravo {

// A text output of whole lines beside the rate file (the duty file, the rejected-transitions
// file), written whole as the rate file is: the lines go to a new file beside the target,
// which takes its place when the file is closed, at the run's end or after an error (with the
// complete lines so far); a killed run leaves the old file. Failures throw
// Analysis_Error(Rate_File_Failed) with a message that names the file as `what` ("duty file").
class Line_File {
  public:
    Line_File() = default;
    ~Line_File() { Close_After_Error(); }
    Line_File(const Line_File&) = delete;
    Line_File& operator=(const Line_File&) = delete;

    // Starts the new file. What may not be written over is refused before anything is
    // written: `capture` (by any name), a symbolic link, a folder, a FIFO, a device, a socket.
    void Create(const char* what, const std::string& path,
                std::optional<File_Identity> capture = std::nullopt);
    bool Is_Open() const { return replacement_.Descriptor() >= 0; }
    // `line` with its line end. A failed write shows here or at a later line, or at Close.
    void Write_Line(std::string_view line);
    // Writes out what is pending and puts the file in the target's place; throws if that fails.
    void Close();
    // The same after an error elsewhere, with every complete line kept; never throws.
    void Close_After_Error() noexcept;

  private:
    // Writes the pending lines; on failure cuts the file back to its last whole line, puts it
    // in the target's place and returns the message (empty when all went well).
    std::string Write_Pending();
    [[noreturn]] void Fail(const std::string& doing, int error) const;

    std::string what_;
    std::string path_;
    std::string pending_;
    std::uint64_t bytes_on_disk_ = 0;  // always at a line's end
    std::int64_t lines_written_ = 0;
    Replacement_File replacement_;
};

}  // namespace kiravo
