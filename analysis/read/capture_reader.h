#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/core/sample.h"

namespace kiravo {

// Forward-only reader of one capture file: 16 header fields, then time,value records.
// Commas and line ends (CR LF, LF or CR) both end a field; a field in double quotes may hold
// commas. It streams through a fixed buffer and never holds the whole file, so a capture of any
// size (or a pipe) reads in bounded memory. Every failure throws Analysis_Error with the path
// and the place. Not copyable; one file open at a time.
class Capture_Reader {
  public:
    static constexpr int Header_Field_Count = 16;
    // A field longer than this is not kept: as text it reads as 0, as a number it is an error.
    static constexpr std::size_t Max_Field_Length = std::size_t{1} << 20;

    // Called while reading with the bytes consumed so far and the file's size (0 when unknown,
    // as for a pipe). It may throw to abandon the read, which is how a run is cancelled.
    using Progress_Callback = std::function<void(std::uint64_t consumed, std::uint64_t size)>;

    static constexpr std::size_t Default_Read_Size = std::size_t{128} << 10;

    // `read_size`: bytes asked of the system per read; small enough that they are still in the
    // core's cache when parsed. Tests use tiny sizes to put buffer edges everywhere.
    explicit Capture_Reader(std::size_t read_size = Default_Read_Size);
    ~Capture_Reader();
    Capture_Reader(const Capture_Reader&) = delete;
    Capture_Reader& operator=(const Capture_Reader&) = delete;

    void Open(const std::string& path);
    void Skip_Header();
    Sample Read_Sample();
    // The same, with the time left undivided: the hot loop needs a record's time rarely.
    Raw_Sample Read_Raw_Sample();
    // Up to `capacity` records, each read as At_End then Read_Raw_Sample would; stops early
    // at the end. Returns 0 only at the end. A failure after some records is held back until
    // the next call, so the records before it are always delivered first.
    std::size_t Read_Raw_Samples(Raw_Sample* out, std::size_t capacity);
    // True when nothing but spaces, tabs and line ends is left. Reads ahead, consumes nothing.
    bool At_End();
    void Close();

    // Starts reading the open file `fd` (now the reader's), taken as `size` bytes long, at
    // `offset`, where a field starts, as if `records_before` records had been read: for going
    // on with a pass that the chunked reader began. `path` names the file in messages.
    void Open_At(const std::string& path, int fd, std::uint64_t size, std::uint64_t offset,
                 std::int64_t records_before);
    // A second descriptor of the open file, for the caller to own: the same file even if its
    // path is removed or replaced meanwhile.
    int Duplicate_Descriptor() const { return Duplicate_Descriptor(fd_, path_); }
    // The same for any open capture `fd`; `path` names it in the error.
    static int Duplicate_Descriptor(int fd, const std::string& path);
    // Reads the value of a record whose time was read before Open_At.
    double Read_Value();
    // After Skip_Header: the file offset where the first record's first field starts.
    std::uint64_t Field_Start_Offset();

    // The messages of the errors a record can meet, shared with the chunked reader.
    static std::string Out_Of_Range_Message(const std::string& path, std::int64_t record,
                                            const char* which, std::string_view text,
                                            std::uint64_t offset);
    static std::string Missing_Value_Message(const std::string& path, std::int64_t record,
                                             std::uint64_t offset);

    bool Is_Regular_File() const { return regular_file_; }
    std::uint64_t Bytes_Consumed() const { return buffer_offset_ + pos_; }
    std::uint64_t File_Size() const { return file_size_; }
    std::int64_t Records_Read() const { return records_read_; }
    const std::string& Path() const { return path_; }

    // Reports at most once per `interval_bytes` read.
    void Set_Progress_Callback(Progress_Callback callback, std::uint64_t interval_bytes);

  private:
    struct Field {
        std::string_view text;       // spaces trimmed; valid until the next read
        std::uint64_t offset = 0;    // byte offset where the field begins
        bool too_long = false;       // longer than Max_Field_Length: text is not kept
        bool looks_numeric = false;  // with too_long: the kept start reads like a number
    };

    void Adopt(const std::string& path, int fd);
    std::optional<Field> Read_Next_Field();  // nullopt: no byte left where a field should begin
    Field Read_Unquoted_Field(std::size_t start);
    Field Read_Quoted_Field(std::size_t start);
    double Field_To_Number(const Field& field, const char* which);
    // The common case of a record field, a plain decimal followed by its delimiter, read
    // straight from the buffer. False (and nothing consumed) for anything else.
    // The number is numerator / scale, the scale an exact power of ten.
    bool Try_Plain_Number(double& numerator, double& scale);
    // The field as numerator / scale; the scale is 1 when the general path read it.
    double Read_Number_Field(const char* which, double& scale);
    void Skip_Blank_Run();
    void Consume_Pending_Line_Feed();
    void Consume_Delimiter_After_Quote();
    // Moves the unread bytes from `keep` on to the front of the buffer and reads more behind them.
    // Returns false at the end of the file. Indices into the buffer shift down by `keep`.
    bool Refill(std::size_t keep);
    [[noreturn]] void Throw_End_Of_Data(const std::string& what) const;

    std::string path_;
    std::size_t read_size_;
    std::exception_ptr held_failure_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    bool regular_file_ = false;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
    bool at_eof_ = false;
    bool skip_line_feed_ = false;  // a CR ended the last field; an LF right after belongs to it
    // Blank run ahead, measured by At_End: how many empty fields its line ends make, and whether
    // the file ends after it.
    bool blank_run_known_ = false;
    bool blank_run_reaches_end_ = false;
    std::uint64_t pending_empty_fields_ = 0;
    std::string quoted_text_;
    std::int64_t records_read_ = 0;
    int header_fields_read_ = 0;
    Progress_Callback progress_;
    std::uint64_t progress_interval_ = 0;
    std::uint64_t next_progress_at_ = 0;
};

}  // namespace kiravo
