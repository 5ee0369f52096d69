#include "analysis/output/line_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {
constexpr std::size_t Flush_Size = std::size_t{64} << 10;
}  // namespace

void Line_File::Fail(const std::string& doing, int error) const {
    throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                         "The " + what_ + " \"" + path_ + "\" cannot be " + doing + ": " +
                             std::strerror(error) + ".");
}

void Line_File::Create(const char* what, const std::string& path,
                       std::optional<File_Identity> capture) {
    Close_After_Error();
    what_ = what;
    path_ = path;
    pending_.clear();
    bytes_on_disk_ = 0;
    lines_written_ = 0;
    // Nothing is followed or opened at the path itself: a link must not make us replace the
    // file it leads to, and a FIFO with no reader would hold the run for ever.
    const Output_Place place = Look_At_Output_Place(path);
    if (place.error != 0) Fail("created", place.error);
    using Kind = Output_Place::Kind;
    if (capture && place.has_identity && place.identity == *capture &&
        (place.kind == Kind::Regular_File || place.kind == Kind::Symbolic_Link)) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             "The " + what_ + " \"" + path +
                                 "\" is the capture file itself: writing it would destroy the "
                                 "capture. Choose another place for it.");
    }
    if (place.kind == Kind::Folder) Fail("created", EISDIR);
    if (place.kind != Kind::Nothing && place.kind != Kind::Regular_File) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             "The " + what_ + " \"" + path + "\" is " +
                                 Output_Place_Name(place.kind) +
                                 ". Kiravo writes it only as a file of its own: choose another "
                                 "path for it.");
    }
    // A file that may not be written keeps its old lines, as writing it in place would.
    if (place.kind == Kind::Regular_File && ::access(path.c_str(), W_OK) != 0) {
        Fail("created", errno);
    }
    if (const int error = replacement_.Open(path)) Fail("created", error);
    pending_.reserve(Flush_Size + 256);
}

void Line_File::Write_Line(std::string_view line) {
    if (!Is_Open()) return;
    pending_.append(line);
    if (pending_.size() >= Flush_Size) {
        if (std::string failure = Write_Pending(); !failure.empty()) {
            throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed, failure);
        }
    }
}

std::string Line_File::Write_Pending() {
    const int fd = replacement_.Descriptor();
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t wrote = ::write(fd, pending_.data() + done, pending_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            // Keep the lines that were wholly written and cut off a half line, if any.
            std::size_t whole = done;
            while (whole > 0 && pending_[whole - 1] != '\n') --whole;
            for (std::size_t k = 0; k < whole; ++k) {
                if (pending_[k] == '\n') ++lines_written_;
            }
            bytes_on_disk_ += whole;
            pending_.clear();
            // Where the cut fails nothing more can be done; the message says how many are whole.
            static_cast<void>(::ftruncate(fd, static_cast<off_t>(bytes_on_disk_)));
            // The whole lines take the target's place, as at any other error of the run.
            static_cast<void>(replacement_.Install());
            return "The " + what_ + " \"" + path_ +
                   "\" cannot be written: " + std::strerror(error) + ". Its first " +
                   std::to_string(lines_written_) + " lines are complete.";
        }
        done += static_cast<std::size_t>(wrote);
    }
    for (const char c : pending_) {
        if (c == '\n') ++lines_written_;
    }
    bytes_on_disk_ += pending_.size();
    pending_.clear();
    return {};
}

void Line_File::Close() {
    if (!Is_Open()) return;
    if (std::string failure = Write_Pending(); !failure.empty()) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed, failure);
    }
    if (const int error = replacement_.Install()) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             "The " + what_ + " \"" + path_ + "\" cannot be finished: " +
                                 std::strerror(error) + ". The file there is left as it was.");
    }
}

void Line_File::Close_After_Error() noexcept {
    if (!Is_Open()) return;
    // Where either fails nothing more can be done; the run's own error is the one told.
    if (Write_Pending().empty()) static_cast<void>(replacement_.Install());
}

}  // namespace kiravo
