#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/output/replacement_file.h"

namespace kiravo {

// One line of the rate file: a transition's time, its sample's value and the raw rate
// (1 / the interval since the previous transition).
struct Rate_Record {
    double time = 0.0;
    double value = 0.0;
    double raw_rate = 0.0;
};

// Where a line comes from: the record that found its transition and the transition's number.
// A failed write tells the run's error the place of the first line it could not write, so that
// how far the run got is one answer however the lines were written.
struct Rate_Line_Place {
    std::int64_t record = -1;
    std::int64_t transition = -1;
};

// Writes the rate file: one "time,value,raw_rate" line per record, CR LF line ends, no header.
// Numbers are the shortest text that reads back as the same value, with the period as separator.
// The lines go to a new file beside the target, which replaces it when the file is released
// (closed, after an error, or at a failed write): the target holds the old lines or the new
// ones, never a part or a mix. Only whole lines are kept: a failed write cuts the file back to
// its last complete line, and Write_Record or Close throws Analysis_Error(Rate_File_Failed),
// whose records and transitions before are those of the first line not written, when placed.
class Rate_File {
  public:
    // How the lines reach the disk: on the caller's thread, or on a thread of the file's own,
    // which also makes the numbers' texts.
    enum class Writing { On_Caller_Thread, In_Background };

    Rate_File();
    ~Rate_File();
    Rate_File(const Rate_File&) = delete;
    Rate_File& operator=(const Rate_File&) = delete;

    // Starts the new file. What may not be written over is refused before anything is
    // written: `capture` (by any name), a symbolic link, a folder, a FIFO, a device, a socket.
    void Create(const std::string& path, Writing writing = Writing::On_Caller_Thread,
                std::optional<File_Identity> capture = std::nullopt);
    // A failed write shows here, at one of the next records, or at Close.
    void Write_Record(const Rate_Record& record, Rate_Line_Place place = {});
    // Writes out what is pending and releases the file; throws if that fails.
    void Close();
    // Releases the file after an error elsewhere, keeping every complete line in the target's
    // place; never throws.
    void Close_After_Error() noexcept;

  private:
    class Background_Writer;
    struct Placed_Record {
        Rate_Record record;
        Rate_Line_Place place;
    };
    // What a failed write makes the run's error say; no message when all went well.
    struct Write_Failure {
        std::string message;
        Rate_Line_Place place;
        bool Failed() const { return !message.empty(); }
    };

    void Flush();
    // Writes whole lines at the file's end, one for each of `places`; on failure cuts the file
    // back to its last whole line, closes it and returns what to throw.
    Write_Failure Write_Lines(const std::vector<char>& bytes,
                              const std::vector<Rate_Line_Place>& places);
    [[noreturn]] static void Throw(const Write_Failure& failure);
    // Puts the new file in the target's place: 0, or the error.
    int Install();

    std::string path_;
    int fd_ = -1;
    std::vector<char> pending_;                    // lines written on the caller's thread
    std::vector<Rate_Line_Place> pending_places_;  // one for each line pending
    std::vector<Placed_Record> pending_records_;   // records for the background writer
    std::uint64_t bytes_on_disk_ = 0;              // always at a line boundary
    std::int64_t lines_written_ = 0;
    Replacement_File replacement_;
    std::unique_ptr<Background_Writer> background_;
};

}  // namespace kiravo
