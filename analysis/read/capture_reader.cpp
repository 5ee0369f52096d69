#include "analysis/read/capture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/read/plain_number.h"

namespace kiravo {

namespace {

// Room for the longest field we keep plus a normal read behind it.
constexpr std::size_t Buffer_Capacity = Capture_Reader::Max_Field_Length + (std::size_t{1} << 20);

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

// A kept start of an over-long field that holds only characters of the number form.
bool Reads_Like_Number_Start(std::string_view text) {
    for (char c : text) {
        const bool numeric = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                             c == '+' || c == '-' || Is_Blank(c);
        if (!numeric) return false;
    }
    return true;
}

std::string Quote_For_Message(std::string_view text) {
    constexpr std::size_t Shown = 40;
    std::string shown(text.substr(0, Shown));
    if (text.size() > Shown) shown += "...";
    return "\"" + shown + "\"";
}

}  // namespace

Capture_Reader::Capture_Reader(std::size_t read_size)
    : read_size_(std::max<std::size_t>(read_size, 1)) {}

Capture_Reader::~Capture_Reader() {
    Close();
}

void Capture_Reader::Open(const std::string& path) {
    Close();
    // O_NONBLOCK so that opening a pipe with no writer does not hang; reads block again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Analysis_Error(
            Analysis_Error::Kind::Open_Failed,
            "Cannot open the capture file \"" + path + "\": " + std::strerror(errno) + ".");
    }
    Adopt(path, fd);
}

void Capture_Reader::Adopt(const std::string& path, int fd) {
    Close();
    path_ = path;
    fd_ = fd;
    struct stat info {};
    if (::fstat(fd_, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            Close();
            throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                                 "\"" + path + "\" is a folder, not a capture file.");
        }
        regular_file_ = S_ISREG(info.st_mode);
        if (regular_file_) file_size_ = static_cast<std::uint64_t>(info.st_size);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    buffer_.resize(Buffer_Capacity);
    next_progress_at_ = progress_interval_;
}

int Capture_Reader::Duplicate_Descriptor(int fd, const std::string& path) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw Analysis_Error(
            Analysis_Error::Kind::Open_Failed,
            "Cannot read the capture file \"" + path + "\": " + std::strerror(errno) + ".");
    }
    return copy;
}

void Capture_Reader::Open_At(const std::string& path, int fd, std::uint64_t size,
                             std::uint64_t offset, std::int64_t records_before) {
    Adopt(path, fd);
    if (regular_file_) file_size_ = size;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "Cannot read the capture file \"" + path + "\" at byte offset " +
                                 std::to_string(offset) + ": " + std::strerror(errno) + ".");
    }
    buffer_offset_ = offset;
    records_read_ = records_before;
    next_progress_at_ = offset + progress_interval_;
}

double Capture_Reader::Read_Value() {
    double scale = 1.0;
    const double numerator = Read_Number_Field("value", scale);
    ++records_read_;
    return numerator / scale;
}

std::uint64_t Capture_Reader::Field_Start_Offset() {
    Consume_Pending_Line_Feed();
    return Bytes_Consumed();
}

std::string Capture_Reader::Out_Of_Range_Message(const std::string& path, std::int64_t record,
                                                 const char* which, std::string_view text,
                                                 std::uint64_t offset) {
    return "Record " + std::to_string(record) + " of \"" + path + "\": the " + which + " " +
           Quote_For_Message(text) + " at byte offset " + std::to_string(offset) +
           " is beyond the range of a 64-bit number.";
}

std::string Capture_Reader::Missing_Value_Message(const std::string& path, std::int64_t record,
                                                  std::uint64_t offset) {
    return "The capture file \"" + path + "\" ends in the middle of record " +
           std::to_string(record) + ": its time has no value after it (byte offset " +
           std::to_string(offset) + ").";
}

void Capture_Reader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_size_ = 0;
    regular_file_ = false;
    pos_ = end_ = 0;
    buffer_offset_ = 0;
    at_eof_ = false;
    skip_line_feed_ = false;
    blank_run_known_ = false;
    blank_run_reaches_end_ = false;
    pending_empty_fields_ = 0;
    records_read_ = 0;
    header_fields_read_ = 0;
    held_failure_ = nullptr;
}

void Capture_Reader::Set_Progress_Callback(Progress_Callback callback,
                                           std::uint64_t interval_bytes) {
    progress_ = std::move(callback);
    progress_interval_ = interval_bytes;
    next_progress_at_ = Bytes_Consumed() + interval_bytes;
}

bool Capture_Reader::Refill(std::size_t keep) {
    if (at_eof_) return false;
    if (keep > 0) {
        std::memmove(buffer_.data(), buffer_.data() + keep, end_ - keep);
        end_ -= keep;
        pos_ = pos_ >= keep ? pos_ - keep : 0;
        buffer_offset_ += keep;
    }
    std::size_t wanted = std::min(read_size_, buffer_.size() - end_);
    if (regular_file_) {
        // A capture is read as it was when it was opened: what is appended meanwhile is not.
        const std::uint64_t left = file_size_ - std::min(file_size_, buffer_offset_ + end_);
        if (left == 0) {
            at_eof_ = true;
            return false;
        }
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
    }
    ssize_t got = 0;
    do {
        got = ::read(fd_, buffer_.data() + end_, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "Cannot read the capture file \"" + path_ + "\" at byte offset " +
                                 std::to_string(buffer_offset_ + end_) + ": " +
                                 std::strerror(errno) + ".");
    }
    if (got == 0 && regular_file_) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "The capture file \"" + path_ +
                                 "\" became shorter while it was read (at byte offset " +
                                 std::to_string(buffer_offset_ + end_) + "). Run it again.");
    }
    if (got == 0) {
        at_eof_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    if (progress_ && Bytes_Consumed() >= next_progress_at_) {
        next_progress_at_ = Bytes_Consumed() + progress_interval_;
        progress_(Bytes_Consumed(), file_size_);
    }
    return true;
}

void Capture_Reader::Consume_Pending_Line_Feed() {
    if (!skip_line_feed_) return;
    skip_line_feed_ = false;
    if (pos_ == end_ && !Refill(pos_)) return;
    if (buffer_[pos_] == '\n') ++pos_;
}

void Capture_Reader::Skip_Blank_Run() {
    Consume_Pending_Line_Feed();
    std::uint64_t line_ends = 0;
    for (;;) {
        if (pos_ == end_ && !Refill(pos_)) {
            blank_run_reaches_end_ = true;
            break;
        }
        const char c = buffer_[pos_];
        if (Is_Blank(c)) {
            ++pos_;
        } else if (c == '\n') {
            ++pos_;
            ++line_ends;
        } else if (c == '\r') {
            ++pos_;
            ++line_ends;
            if (pos_ == end_) Refill(pos_);
            if (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
        } else {
            blank_run_reaches_end_ = false;
            break;
        }
    }
    // Each line end met at the start of a field is one empty field; spaces before text are
    // skipped by the field anyway, so the run is fully described by its count of line ends.
    pending_empty_fields_ = line_ends;
    blank_run_known_ = true;
}

bool Capture_Reader::At_End() {
    if (!blank_run_known_) {
        // Usually the next byte already says it: anything but a blank means more to read.
        if (!skip_line_feed_ && pos_ < end_) {
            const char c = buffer_[pos_];
            if (!Is_Blank(c) && c != '\r' && c != '\n') return false;
        }
        Skip_Blank_Run();
    }
    return blank_run_reaches_end_;
}

std::optional<Capture_Reader::Field> Capture_Reader::Read_Next_Field() {
    if (pending_empty_fields_ > 0) {
        --pending_empty_fields_;
        return Field{{}, Bytes_Consumed(), false, false};
    }
    if (blank_run_known_) {
        blank_run_known_ = false;
        if (blank_run_reaches_end_) return std::nullopt;
    }
    Consume_Pending_Line_Feed();
    for (;;) {
        while (pos_ < end_ && Is_Blank(buffer_[pos_])) ++pos_;
        if (pos_ < end_) break;
        if (!Refill(pos_)) return std::nullopt;
    }
    const std::uint64_t offset = Bytes_Consumed();
    const char c = buffer_[pos_];
    if (c == ',' || c == '\n') {
        ++pos_;
        return Field{{}, offset, false, false};
    }
    if (c == '\r') {
        ++pos_;
        skip_line_feed_ = true;
        return Field{{}, offset, false, false};
    }
    if (c == '"') return Read_Quoted_Field(pos_);
    return Read_Unquoted_Field(pos_);
}

Capture_Reader::Field Capture_Reader::Read_Unquoted_Field(std::size_t start) {
    const std::uint64_t offset = buffer_offset_ + start;
    std::size_t i = start;
    bool too_long = false;
    bool looks_numeric = false;
    for (;;) {
        const char* p = buffer_.data() + i;
        const char* const stop = buffer_.data() + end_;
        while (p < stop && *p != ',' && *p != '\n' && *p != '\r') ++p;
        i = static_cast<std::size_t>(p - buffer_.data());
        if (i < end_) break;
        if (!too_long && i - start > Max_Field_Length) {
            too_long = true;
            looks_numeric =
                Reads_Like_Number_Start(std::string_view(buffer_.data() + start, Max_Field_Length));
        }
        const std::size_t keep = too_long ? end_ : start;
        if (!Refill(keep)) break;
        i -= keep;
        start = too_long ? 0 : start - keep;
    }
    std::string_view text;
    if (!too_long) {
        std::size_t last = i;
        while (last > start && Is_Blank(buffer_[last - 1])) --last;
        text = std::string_view(buffer_.data() + start, last - start);
    }
    if (i < end_) {
        const char delimiter = buffer_[i];
        pos_ = i + 1;
        if (delimiter == '\r') skip_line_feed_ = true;
    } else {
        pos_ = end_;
    }
    return Field{text, offset, too_long, looks_numeric};
}

Capture_Reader::Field Capture_Reader::Read_Quoted_Field(std::size_t start) {
    const std::uint64_t offset = buffer_offset_ + start;
    quoted_text_.clear();
    bool too_long = false;
    std::size_t i = start + 1;
    auto keep_text = [&](std::size_t from, std::size_t to) {
        if (too_long) return;
        if (quoted_text_.size() + (to - from) > Max_Field_Length) {
            too_long = true;
            return;
        }
        quoted_text_.append(buffer_.data() + from, to - from);
    };
    for (;;) {
        const void* quote = std::memchr(buffer_.data() + i, '"', end_ - i);
        if (quote != nullptr) {
            const auto q =
                static_cast<std::size_t>(static_cast<const char*>(quote) - buffer_.data());
            keep_text(i, q);
            pos_ = q + 1;
            break;
        }
        keep_text(i, end_);
        pos_ = end_;
        // A quote that never closes takes the rest of the file.
        if (!Refill(end_)) break;
        i = 0;
    }
    Consume_Delimiter_After_Quote();
    const bool looks_numeric = too_long && Reads_Like_Number_Start(quoted_text_);
    return Field{too_long ? std::string_view{} : std::string_view(quoted_text_), offset, too_long,
                 looks_numeric};
}

void Capture_Reader::Consume_Delimiter_After_Quote() {
    for (;;) {
        while (pos_ < end_ && Is_Blank(buffer_[pos_])) ++pos_;
        if (pos_ < end_) break;
        if (!Refill(pos_)) return;
    }
    const char c = buffer_[pos_];
    if (c == ',' || c == '\n') {
        ++pos_;
    } else if (c == '\r') {
        ++pos_;
        skip_line_feed_ = true;
    }
    // Anything else starts the next field.
}

void Capture_Reader::Throw_End_Of_Data(const std::string& what) const {
    throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                         "The capture file \"" + path_ + "\" " + what);
}

void Capture_Reader::Skip_Header() {
    for (header_fields_read_ = 0; header_fields_read_ < Header_Field_Count; ++header_fields_read_) {
        if (!Read_Next_Field()) {
            Throw_End_Of_Data("ends inside its header: it holds only " +
                              std::to_string(header_fields_read_) + " of the " +
                              std::to_string(Header_Field_Count) +
                              " header fields. A capture starts with 16 header fields, "
                              "then time,value records.");
        }
    }
}

double Capture_Reader::Field_To_Number(const Field& field, const char* which) {
    const std::int64_t record = records_read_ + 1;
    if (field.too_long) {
        if (!field.looks_numeric) return 0.0;
        throw Analysis_Error(Analysis_Error::Kind::Out_Of_Range,
                             "Record " + std::to_string(record) + " of \"" + path_ + "\": the " +
                                 which + " field at byte offset " + std::to_string(field.offset) +
                                 " is a number more than 1 MiB long.");
    }
    const Number_Reading reading = Read_Decimal(field.text);
    if (reading.status == Number_Reading::Status::Out_Of_Range) {
        throw Analysis_Error(Analysis_Error::Kind::Out_Of_Range,
                             Out_Of_Range_Message(path_, record, which, field.text, field.offset));
    }
    // Empty fields and text read as 0 by design: captures carry units and gaps.
    return reading.value;
}

bool Capture_Reader::Try_Plain_Number(double& numerator, double& scale) {
    constexpr std::size_t Margin = 64;  // more than the 16 bytes the fast form may look at
    if (pending_empty_fields_ > 0 || skip_line_feed_) return false;
    if (blank_run_known_ && blank_run_reaches_end_) return false;
    if (end_ - pos_ < Margin) return false;
    const char* p = Parse_Plain_Number(buffer_.data() + pos_, numerator, scale);
    if (p == nullptr) return false;
    // Consume the delimiter; a CR takes the LF that follows it.
    if (*p++ == '\r' && *p == '\n') ++p;
    pos_ = static_cast<std::size_t>(p - buffer_.data());
    blank_run_known_ = false;
    return true;
}

double Capture_Reader::Read_Number_Field(const char* which, double& scale) {
    double numerator = 0.0;
    if (Try_Plain_Number(numerator, scale)) return numerator;
    scale = 1.0;
    auto field = Read_Next_Field();
    if (!field) {
        const std::string record = std::to_string(records_read_ + 1);
        const std::string offset = std::to_string(Bytes_Consumed());
        if (std::strcmp(which, "time") == 0) {
            Throw_End_Of_Data("ends where record " + record + " should begin (byte offset " +
                              offset + ").");
        }
        throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                             Missing_Value_Message(path_, records_read_ + 1, Bytes_Consumed()));
    }
    return Field_To_Number(*field, which);
}

Raw_Sample Capture_Reader::Read_Raw_Sample() {
    Raw_Sample sample;
    sample.time_numerator = Read_Number_Field("time", sample.time_scale);
    double value_scale = 1.0;
    const double value_numerator = Read_Number_Field("value", value_scale);
    sample.value = value_numerator / value_scale;
    ++records_read_;
    return sample;
}

std::size_t Capture_Reader::Read_Raw_Samples(Raw_Sample* out, std::size_t capacity) {
    if (held_failure_) std::rethrow_exception(std::exchange(held_failure_, nullptr));
    std::size_t count = 0;
    try {
        while (count < capacity) {
            Raw_Sample& sample = out[count];
            double value_scale = 1.0;
            double value_numerator = 0.0;
            // A plain time means a byte other than a blank was next: not At_End.
            if (Try_Plain_Number(sample.time_numerator, sample.time_scale)) {
                if (!Try_Plain_Number(value_numerator, value_scale)) {
                    value_numerator = Read_Number_Field("value", value_scale);
                }
                sample.value = value_numerator / value_scale;
                ++records_read_;
            } else {
                if (At_End()) break;
                sample = Read_Raw_Sample();
            }
            ++count;
        }
    } catch (...) {
        if (count == 0) throw;
        held_failure_ = std::current_exception();
    }
    return count;
}

Sample Capture_Reader::Read_Sample() {
    const Raw_Sample raw = Read_Raw_Sample();
    return {raw.Time(), raw.value};
}

}  // namespace kiravo
