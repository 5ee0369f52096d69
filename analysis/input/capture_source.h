#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kiravo {

// An open capture: a regular file (read as it was when opened, at any offset) or a stream
// (pipe, FIFO, terminal, device), read once from its start. A path that names a descriptor of
// the process (/dev/stdin, /proc/self/fd/N) on a file read in part already gives the capture
// from where that descriptor stands, as a pipe of the same bytes would. Not copyable.
class Capture_Source {
  public:
    // Throws Analysis_Error (Open_Failed) naming the path: missing, a folder, no permission.
    explicit Capture_Source(const std::string& path);
    ~Capture_Source();
    Capture_Source(const Capture_Source&) = delete;
    Capture_Source& operator=(const Capture_Source&) = delete;

    const std::string& Path() const { return path_; }
    bool Is_Regular_File() const { return regular_; }
    std::uint64_t Size() const { return size_; }  // 0 for a stream
    // Which file a regular file is, whatever name it was opened by.
    std::uint64_t Device() const { return device_; }
    std::uint64_t Inode() const { return inode_; }

    // Throws Analysis_Error (Open_Failed) where a regular file was written again or became
    // shorter since it was opened; called when it has been read.
    void Check_Unchanged() const;

    // Up to `length` bytes at `offset` (a regular file) or the next ones (a stream); 0 at the
    // end. A regular file that became shorter than it was is an error.
    std::size_t Read(std::uint64_t offset, char* out, std::size_t length) const;

    // The first `length` bytes (fewer where the capture is shorter), before any Read: a
    // stream's reads then begin with them again, so a pipe's start can be looked at too.
    std::string_view Start(std::size_t length) const;

  private:
    std::size_t Read_Stream(std::uint64_t offset, char* out, std::size_t length) const;

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    bool named_fifo_ = false;
    // A named FIFO from which no data has come yet; Read, called from one thread only, clears it.
    mutable bool waiting_for_writer_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t start_offset_ = 0;  // where the capture starts in the file
    off_t opened_size_ = 0;
    timespec opened_change_{};
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // What Start read, and how much of it a stream's reads have had again.
    mutable std::string start_;
    mutable std::size_t start_given_ = 0;
};

// Where in a buffer to read a capture's bytes from `offset`: the bytes to leave at its start,
// at most Copy_Lead_Room - 1. On some processors (AMD's Zen 3 among them) the system copies
// four to five times slower when the destination lies 1 to 31 bytes past the source, counted
// within a 4 KiB page; the lead puts it 64 bytes past.
inline constexpr std::size_t Copy_Lead_Room = 4096;
inline std::size_t Copy_Lead(const char* buffer, std::uint64_t offset) {
    const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
    return static_cast<std::size_t>((offset + 64 - at) % Copy_Lead_Room);
}

}  // namespace kiravo
