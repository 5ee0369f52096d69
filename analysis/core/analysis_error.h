#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "analysis/core/failure.h"

namespace kiravo {

// The one error type of the analysis: a run that meets any failure ends with one of these.
// Its message is meant for the user as it stands: it names the file, what was expected and where.
// It carries the failure as a value too (cause and place), from which the message catalogue
// worded it.
class Analysis_Error : public std::runtime_error {
  public:
    enum class Kind {
        Open_Failed,       // the capture file cannot be opened or read
        End_Of_Data,       // the capture ends inside its header or a record
        Out_Of_Range,      // a number in the capture is beyond the 64-bit range
        Not_A_Number,      // a setting's text is not a number
        Zero_Interval,     // two transitions at the same time
        Rate_Overflow,     // an interval or a rate beyond the 64-bit range
        Rate_File_Failed,  // the rate file cannot be created or written
        Cancelled,         // the user asked the run to stop
        Bad_Record,        // a line too short for its columns, or a column that is not a number
        Bad_Layout,        // the layout asked for cannot be read (a column of 0, ...)
        Out_Of_Memory,     // a buffer for the reading could not be had
    };

    // A failure worded by the catalogue (Message_Of).
    Analysis_Error(Kind kind, Failure failure);
    // A failure that its finder words itself; its cause is Failure_Cause::Worded.
    Analysis_Error(Kind kind, const std::string& message);

    Kind kind() const { return kind_; }
    const Failure& failure() const { return failure_; }
    // The records read before the failure, where the run knew it; -1 otherwise.
    std::int64_t records_before() const { return records_before_; }
    void set_records_before(std::int64_t records) { records_before_ = records; }
    // The transitions found before the failure, where the run knew them; -1 otherwise.
    std::int64_t transitions_before() const { return transitions_before_; }
    void set_transitions_before(std::int64_t transitions) { transitions_before_ = transitions; }

  private:
    Kind kind_;
    Failure failure_;
    std::int64_t records_before_ = -1;
    std::int64_t transitions_before_ = -1;
};

}  // namespace kiravo
