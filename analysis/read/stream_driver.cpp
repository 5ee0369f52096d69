#include "analysis/read/stream_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {

[[noreturn]] void Throw_Read_Failed(const std::string& path, std::uint64_t offset) {
    throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                         "Cannot read the capture file \"" + path + "\" at byte offset " +
                             std::to_string(offset) + ": " + std::strerror(errno) + ".");
}

// Reads a stream ahead on a thread of its own, so that the system's copying out of a pipe
// and the grammar's reading of what came before go on at once. At most Blocks_Ahead blocks
// wait, so memory stays bounded however fast the writer is.
class Read_Ahead {
  public:
    // Blocks are handed on once they hold `least_bytes` (at most a quarter of a block), or at
    // the stream's end.
    Read_Ahead(const Capture_Source& source, std::size_t least_bytes)
        : source_(source), least_bytes_(std::clamp<std::size_t>(least_bytes, 1, Block_Bytes / 4)) {
        try {
            thread_ = std::thread([this] { Fill(); });
        } catch (const std::system_error&) {
            // No thread to be had: read in turn instead.
        }
    }
    ~Read_Ahead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        space_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Read_Ahead(const Read_Ahead&) = delete;
    Read_Ahead& operator=(const Read_Ahead&) = delete;

    // Room before the bytes that Next gives, which the caller may write into.
    static constexpr std::size_t Headroom = std::size_t{64} << 10;

    bool Has_Thread() const { return thread_.joinable(); }

    std::size_t Read(std::uint64_t offset, char* out, std::size_t length) {
        if (!thread_.joinable()) return source_.Read(offset, out, length);
        if (!Have_Current()) return 0;
        const std::size_t count = std::min(length, current_.size - current_at_);
        std::memcpy(out, Current_Bytes(), count);
        current_at_ += count;
        return count;
    }

    // The bytes not yet had, all that one block holds, where they lie: in place, so that they
    // are not copied once more. Headroom bytes before them and Scan_Padding after them may be
    // written. They stay until the next Next or Read. None at the end; only with a thread.
    struct Bytes {
        char* data = nullptr;
        std::size_t size = 0;
    };
    Bytes Next() {
        if (!Have_Current()) return {};
        const Bytes bytes{Current_Bytes(), current_.size - current_at_};
        current_at_ = current_.size;
        return bytes;
    }

  private:
    static constexpr std::size_t Block_Bytes = std::size_t{1} << 20;
    static constexpr std::size_t Blocks_Ahead = 8;

    // Whether the current block has bytes left, after taking the next one if it had none.
    bool Have_Current() {
        while (current_at_ == current_.size) {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return !blocks_.empty() || done_; });
            if (blocks_.empty()) {
                if (failure_) std::rethrow_exception(failure_);
                return false;
            }
            // The block read is handed back, so the same few blocks go round.
            if (!current_.bytes.empty()) spare_.push_back(std::move(current_));
            current_ = std::move(blocks_.front());
            blocks_.pop_front();
            current_at_ = 0;
            lock.unlock();
            space_.notify_one();
        }
        return true;
    }
    char* Current_Bytes() { return current_.bytes.data() + current_.start + current_at_; }

    void Fill() {
        std::uint64_t offset = 0;
        try {
            for (;;) {
                Block block;
                {
                    std::lock_guard lock(mutex_);
                    if (!spare_.empty()) {
                        block = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                // Once: a block handed back keeps its bytes, so they are not cleared again.
                if (block.bytes.empty()) {
                    block.bytes.resize(Headroom + Copy_Lead_Room + Block_Bytes + Scan_Padding);
                }
                // A pipe's pages hold the bytes at the offsets a file's would when its writer
                // writes whole pages, as cat does.
                block.start = Headroom + Copy_Lead(block.bytes.data() + Headroom, offset);
                std::size_t filled = 0;
                // A whole block unless the stream ends or pauses with something in hand.
                while (filled < Block_Bytes) {
                    const std::size_t got = source_.Read(
                        offset, block.bytes.data() + block.start + filled, Block_Bytes - filled);
                    if (got == 0) break;
                    filled += got;
                    offset += got;
                    if (filled >= least_bytes_) break;
                }
                block.size = filled;
                std::unique_lock lock(mutex_);
                if (filled == 0) break;
                space_.wait(lock, [&] { return blocks_.size() < Blocks_Ahead || stopping_; });
                if (stopping_) return;
                blocks_.push_back(std::move(block));
                lock.unlock();
                filled_.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        filled_.notify_one();
    }

    const Capture_Source& source_;
    std::size_t least_bytes_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable space_;
    struct Block {
        // Headroom and a lead, then Block_Bytes of which the first `size` were read from
        // `start` on, then Scan_Padding.
        std::vector<char> bytes;
        std::size_t start = 0;
        std::size_t size = 0;
    };
    std::deque<Block> blocks_;
    std::vector<Block> spare_;
    Block current_;
    std::size_t current_at_ = 0;
    bool done_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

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
        throw Analysis_Error(
            Analysis_Error::Kind::Open_Failed,
            "Cannot open the capture file \"" + path + "\": " + std::strerror(errno) + ".");
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                                 "\"" + path + "\" is a folder, not a capture file.");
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
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "The capture file \"" + path_ +
                                 "\" was changed while it was read (it was written again: its "
                                 "time of change is not what it was when the run opened it), so "
                                 "what was read may mix its old and new contents. Run it again.");
    }
    if (now.st_size < opened_size_) {
        throw Analysis_Error(
            Analysis_Error::Kind::Open_Failed,
            "The capture file \"" + path_ + "\" became shorter while it was read. Run it again.");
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
        while (done < length) {
            const ssize_t got = ::pread(fd_, out + done, length - done,
                                        static_cast<off_t>(start_offset_ + offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) Throw_Read_Failed(path_, offset + done);
            if (got == 0) {
                throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                                     "The capture file \"" + path_ +
                                         "\" became shorter while it was read (at byte offset " +
                                         std::to_string(offset + done) + "). Run it again.");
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
    start_.resize(length);
    std::size_t filled = 0;
    while (filled < length) {
        // A regular file is read again by its offsets; a stream's reads give these bytes first.
        char* into = start_.data() + filled;
        const std::size_t got = regular_ ? Read(filled, into, length - filled)
                                         : Read_Stream(filled, into, length - filled);
        if (got == 0) break;
        filled += got;
    }
    start_.resize(filled);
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

namespace {

// Room for the longest unit the grammar keeps whole (a field or a line) and a read after it.
std::size_t Stream_Buffer_Bytes(std::size_t read_size) {
    return Copy_Lead_Room + 2 * Max_Field_Length + read_size + Scan_Padding;
}

// The buffer of the usual size is kept by each thread from one run of the driver to the next:
// a run on many threads goes on in it after every piece that could not be joined, and must
// not need new memory for that once its workers have taken what there is. Not cleared: a
// fresh process would fault in and zero all of it (2 MiB) before the first piece, while most
// runs use a fraction; the bytes the grammar may read past the data are cleared before each
// scan instead.
char* Stream_Buffer(const std::string& path, std::size_t capacity,
                    std::unique_ptr<char[]>& unusual) {
    thread_local std::unique_ptr<char[]> kept;
    thread_local std::size_t kept_capacity = 0;
    const bool usual = capacity <= Stream_Buffer_Bytes(Stream_Options().read_size);
    if (usual && kept_capacity >= capacity) return kept.get();
    try {
        if (!usual) {
            unusual.reset(new char[capacity]);
            return unusual.get();
        }
        kept.reset();
        kept_capacity = 0;
        kept.reset(new char[capacity]);
        kept_capacity = capacity;
        return kept.get();
    } catch (const std::bad_alloc&) {
        throw Analysis_Error(Analysis_Error::Kind::Out_Of_Memory,
                             "Not enough memory to read \"" + path + "\" (" +
                                 std::to_string(capacity >> 20) + " MiB needed).");
    }
}

}  // namespace

void Prepare_Stream_Buffer(const Capture_Source& source) {
    std::unique_ptr<char[]> unusual;
    Stream_Buffer(source.Path(), Stream_Buffer_Bytes(Stream_Options().read_size), unusual);
}

Stream_Stop Run_Stream(const Capture_Source& source, const Grammar_Setup& setup,
                       Grammar_State start, Piece_Joiner& joiner,
                       const Progress_Callback& on_progress, const Stream_Options& options,
                       std::uint64_t stop_at) {
    const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
    const std::size_t capacity = Stream_Buffer_Bytes(read_size);
    std::unique_ptr<char[]> unusual_buffer;
    char* const buffer = Stream_Buffer(source.Path(), capacity, unusual_buffer);
    // buffer[begin] is at state.offset; it starts, and moves back to, where reads copy fast.
    std::size_t begin = Copy_Lead(buffer, start.offset);
    std::size_t filled = begin;
    std::size_t scanned = 0;  // bytes after begin that the last scan saw
    std::uint64_t read_offset = start.offset;
    std::uint64_t next_progress = start.offset + options.progress_interval_bytes;
    bool at_end = false;
    Grammar_State state = start;
    std::optional<Read_Ahead> ahead;
    if (!source.Is_Regular_File()) ahead.emplace(source, read_size);
    auto read = [&](std::uint64_t offset, char* out, std::size_t length) {
        return ahead ? ahead->Read(offset, out, length) : source.Read(offset, out, length);
    };
    Piece_Result piece;
    const auto report_progress = [&] {
        if (on_progress && state.offset >= next_progress) {
            next_progress = state.offset + options.progress_interval_bytes;
            on_progress(state.offset, source.Size());
        }
    };
    // An incomplete unit is read again only once as many new bytes have come as it holds, so a
    // stream that trickles in costs no more than one that pours.
    constexpr std::size_t Least_New_Bytes = std::size_t{64} << 10;
    for (;;) {
        // A stream's block is read where the reading thread put it, the few bytes of an
        // incomplete unit before it copied into the room there: one copy of the stream less.
        // An incomplete unit too long for that room gathers in the buffer below.
        if (ahead && ahead->Has_Thread() && !at_end && filled - begin <= Read_Ahead::Headroom) {
            const Read_Ahead::Bytes block = ahead->Next();
            if (block.size == 0) {
                at_end = true;
            } else {
                const std::size_t kept = filled - begin;
                char* data = block.data - kept;
                std::memmove(data, buffer + begin, kept);
                const std::size_t length = kept + block.size;
                std::memset(data + length, 0, Scan_Padding);
                Scan_And_Join(data, length, false, state, stop_at, setup, joiner, piece);
                if (piece.end == Piece_Result::End::Reached) return {piece.next, false};
                const auto consumed = static_cast<std::size_t>(piece.next.offset - state.offset);
                state = piece.next;
                begin = Copy_Lead(buffer, state.offset);
                scanned = length - consumed;
                filled = begin + scanned;
                std::memcpy(buffer + begin, data + consumed, scanned);
                read_offset += block.size;
                report_progress();
                continue;
            }
        }
        while (!at_end) {
            const std::size_t home = Copy_Lead(buffer, state.offset);
            if (capacity - Scan_Padding - filled < read_size && begin != home) {
                std::memmove(buffer + home, buffer + begin, filled - begin);
                filled = home + (filled - begin);
                begin = home;
            }
            const std::size_t room = capacity - Scan_Padding - filled;
            const std::size_t got =
                room == 0 ? 0 : read(read_offset, buffer + filled, std::min(read_size, room));
            if (got == 0) {
                at_end = true;
                break;
            }
            filled += got;
            read_offset += got;
            const std::size_t fresh = filled - begin - scanned;
            if (fresh >= std::max(Least_New_Bytes, scanned) || filled + read_size > capacity) {
                break;
            }
            if (source.Is_Regular_File() && read_offset >= source.Size()) {
                at_end = true;
                break;
            }
        }
        std::memset(buffer + filled, 0, Scan_Padding);
        Scan_And_Join(buffer + begin, filled - begin, at_end, state, stop_at, setup, joiner, piece);
        if (piece.end == Piece_Result::End::Reached) return {piece.next, false};
        if (piece.end == Piece_Result::End::Finished) return {piece.next, true};
        begin += static_cast<std::size_t>(piece.next.offset - state.offset);
        state = piece.next;
        scanned = filled - begin;
        report_progress();
        if (at_end) {
            // The grammar always finishes on the capture's last bytes; this is a fault of ours.
            throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                                 "The reading of \"" + source.Path() +
                                     "\" stopped short at byte offset " +
                                     std::to_string(state.offset) + ".");
        }
    }
}

}  // namespace kiravo
