#include "analysis/output/rate_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {
constexpr std::size_t Flush_Size = std::size_t{64} << 10;
}

Rate_File::~Rate_File() {
    Close_After_Error();
}

void Rate_File::Create(const std::string& path) {
    Close_After_Error();
    path_ = path;
    // O_NOFOLLOW: a link in the rate file's place must not make us empty the file it points to.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno == ELOOP) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             "The rate file \"" + path +
                                 "\" is a symbolic link. Kiravo writes rate files only as "
                                 "files of their own, so that a link cannot make it empty "
                                 "another file: remove the link, or clear \"Generate "
                                 "*_out.csv\".");
    }
    if (fd_ < 0) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             "Cannot create the rate file \"" + path +
                                 "\": " + std::strerror(errno) +
                                 ". Choose a capture in a folder you can write to, or clear "
                                 "\"Generate *_out.csv\".");
    }
    pending_.clear();
    pending_.reserve(Flush_Size + 3 * Max_Number_Text + 8);
    bytes_on_disk_ = 0;
    lines_pending_ = 0;
    lines_written_ = 0;
}

void Rate_File::Write_Record(const Rate_Record& record) {
    char line[3 * Max_Number_Text + 8];
    std::size_t n = Write_Number_Text(record.time, line);
    line[n++] = ',';
    n += Write_Number_Text(record.value, line + n);
    line[n++] = ',';
    n += Write_Number_Text(record.raw_rate, line + n);
    line[n++] = '\r';
    line[n++] = '\n';
    pending_.insert(pending_.end(), line, line + n);
    ++lines_pending_;
    if (pending_.size() >= Flush_Size) Flush();
}

void Rate_File::Flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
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
            if (::ftruncate(fd_, static_cast<off_t>(bytes_on_disk_)) != 0) {
                // Nothing more can be done; the message still says how many lines are whole.
            }
            const std::int64_t complete = lines_written_;
            pending_.clear();
            lines_pending_ = 0;
            ::close(fd_);
            fd_ = -1;
            throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                                 "Cannot write to the rate file \"" + path_ +
                                     "\": " + std::strerror(error) + ". Its first " +
                                     std::to_string(complete) + " lines are complete.");
        }
        done += static_cast<std::size_t>(wrote);
    }
    bytes_on_disk_ += pending_.size();
    lines_written_ += lines_pending_;
    lines_pending_ = 0;
    pending_.clear();
}

void Rate_File::Close() {
    if (fd_ < 0) return;
    Flush();
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) {
        throw Analysis_Error(
            Analysis_Error::Kind::Rate_File_Failed,
            "Cannot finish the rate file \"" + path_ + "\": " + std::strerror(errno) + ".");
    }
}

void Rate_File::Close_After_Error() noexcept {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (const Analysis_Error&) {
        return;  // Flush has closed the file and kept the complete lines
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kiravo
