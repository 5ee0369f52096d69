#include "analysis/input/capture_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {

[[noreturn]] void Throw_Open_Failed(Failure_Cause cause, const std::string& path) {
    Failure failure;
    failure.cause = cause;
    failure.file = path;
    throw Analysis_Error(Analysis_Error::Kind::Open_Failed, std::move(failure));
}

[[noreturn]] void Throw_Read_Failed(const std::string& path, std::uint64_t offset) {
    Failure failure;
    failure.cause = Failure_Cause::Cannot_Read;
    failure.file = path;
    failure.byte_offset = offset;
    failure.has_byte_offset = true;
    failure.system_text = std::strerror(errno);
    throw Analysis_Error(Analysis_Error::Kind::Open_Failed, std::move(failure));
}

[[noreturn]] void Throw_Shortened(const std::string& path, std::uint64_t offset) {
    Failure failure;
    failure.cause = Failure_Cause::Shortened_While_Read;
    failure.file = path;
    failure.byte_offset = offset;
    failure.has_byte_offset = true;
    throw Analysis_Error(Analysis_Error::Kind::Open_Failed, std::move(failure));
}

// The descriptor a path such as /dev/stdin or /proc/self/fd/3 names, or -1.
int Descriptor_Named_By(const std::string& path) {
    if (path == "/dev/stdin") return STDIN_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
        int fd = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9' || fd > 1'000'000) return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

}  // namespace

Capture_Source::Capture_Source(const std::string& path) : path_(path) {
    // O_NONBLOCK so that opening a FIFO or a device that never answers cannot hang here.
    // A named FIFO stays non-blocking: its reads wait in poll() for a writer (a read alone
    // would end before a writer has begun); anything else reads blocking.
    struct stat named {};
    named_fifo_ = ::lstat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    waiting_for_writer_ = named_fifo_;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        Failure failure;
        failure.cause = Failure_Cause::Cannot_Open;
        failure.file = path;
        failure.system_text = std::strerror(errno);
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed, std::move(failure));
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            Throw_Open_Failed(Failure_Cause::Is_A_Folder, path);
        }
        regular_ = S_ISREG(info.st_mode);
        if (regular_) {
            size_ = static_cast<std::uint64_t>(info.st_size);
            device_ = static_cast<std::uint64_t>(info.st_dev);
            inode_ = static_cast<std::uint64_t>(info.st_ino);
            opened_size_ = info.st_size;
            opened_change_ = info.st_mtim;
            // Standard input, or another descriptor named by its path, that is a file read in
            // part already: what is left is the capture, as a pipe of those bytes would be.
            const int descriptor = Descriptor_Named_By(path);
            struct stat named_info {};
            if (descriptor >= 0 && ::fstat(descriptor, &named_info) == 0 &&
                named_info.st_dev == info.st_dev && named_info.st_ino == info.st_ino) {
                const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
                if (at > 0) {
                    start_offset_ = std::min(static_cast<std::uint64_t>(at), size_);
                    size_ -= start_offset_;
                }
            }
        }
#if defined(F_SETPIPE_SZ)
        // A pipe of 1 MiB (what the system lets anyone ask for) instead of 64 KiB: the writer
        // and this reader wake each other sixteen times less often. Where it is refused the
        // pipe stays as it is.
        if (S_ISFIFO(info.st_mode)) ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0 && !named_fifo_) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

void Capture_Source::Check_Unchanged() const {
    struct stat now {};
    if (!regular_ || ::fstat(fd_, &now) != 0) return;
    // Bytes appended are not read, as the capture is read as it was when opened; the same
    // size at a new time is a capture rewritten in place, of which a mix would have been read.
    if (now.st_size == opened_size_ && (now.st_mtim.tv_sec != opened_change_.tv_sec ||
                                        now.st_mtim.tv_nsec != opened_change_.tv_nsec)) {
        Throw_Open_Failed(Failure_Cause::Rewritten_While_Read, path_);
    }
    if (now.st_size < opened_size_) {
        Throw_Open_Failed(Failure_Cause::Shortened_While_Read, path_);
    }
}

Capture_Source::~Capture_Source() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t Capture_Source::Read(std::uint64_t offset, char* out, std::size_t length) const {
    if (regular_) {
        // A capture is read as it was when it was opened: what is appended meanwhile is not.
        if (offset >= size_) return 0;
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
        std::size_t done = 0;
        // What Start read is had again from memory: a small capture's start is most of it.
        if (offset < start_.size()) {
            done = std::min<std::size_t>(length, start_.size() - static_cast<std::size_t>(offset));
            std::memcpy(out, start_.data() + offset, done);
        }
        while (done < length) {
            const ssize_t got = ::pread(fd_, out + done, length - done,
                                        static_cast<off_t>(start_offset_ + offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) Throw_Read_Failed(path_, offset + done);
            if (got == 0) {
                Throw_Shortened(path_, offset + done);
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    if (start_given_ < start_.size()) {
        const std::size_t given = std::min(length, start_.size() - start_given_);
        std::memcpy(out, start_.data() + start_given_, given);
        start_given_ += given;
        return given;
    }
    return Read_Stream(offset, out, length);
}

std::string_view Capture_Source::Start(std::size_t length) const {
    // A regular file's reads take what an earlier Start had from here, so the new start is
    // made apart.
    std::string start(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        // A regular file is read again by its offsets; a stream's reads give these bytes first.
        char* into = start.data() + filled;
        const std::size_t got = regular_ ? Read(filled, into, length - filled)
                                         : Read_Stream(filled, into, length - filled);
        if (got == 0) break;
        filled += got;
    }
    start.resize(filled);
    start_ = std::move(start);
    return start_;
}

std::size_t Capture_Source::Read_Stream(std::uint64_t offset, char* out, std::size_t length) const {
    for (;;) {
        if (waiting_for_writer_) {
            // Until a writer has come (and data or its leaving is there), poll waits; a FIFO
            // read at once would end before its writer has begun.
            pollfd wanted{fd_, POLLIN, 0};
            if (::poll(&wanted, 1, -1) < 0 && errno != EINTR) Throw_Read_Failed(path_, offset);
        }
        const ssize_t got = ::read(fd_, out, length);
        // Once data has come, the FIFO ends as a pipe does, with a read of nothing. Poll is no
        // longer asked: it never tells of the leaving of a writer that had gone before this
        // open, which would leave the run waiting for ever after the writer's last byte.
        if (got > 0) waiting_for_writer_ = false;
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR || (waiting_for_writer_ && errno == EAGAIN)) continue;
        if (errno == EAGAIN) {
            // A stream left non-blocking by whoever handed it over: wait for its data.
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        }
        Throw_Read_Failed(path_, offset);
    }
}

}  // namespace kiravo
