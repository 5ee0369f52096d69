#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/input/capture_source.h"

namespace kiravo {

// Reads a stream ahead on a thread of its own, so that the system's copying out of a pipe
// and the grammar's reading of what came before go on at once. At most Blocks_Ahead blocks
// wait, so memory stays bounded however fast the writer is. Where no thread can be had, it
// reads in turn. A failure to read is thrown by the Read or Next that reaches it.
class Read_Ahead {
  public:
    // Each read of the stream asks for at most `read_bytes`, or from a quarter of a block up for
    // all the block has room for (a full pipe then gives a block in one read); blocks are
    // handed on once they hold `read_bytes` (at most a quarter of a block), or at the stream's
    // end. `tail_room` bytes after each block's may be written by the caller. When given,
    // `reads_made` has the number of reads of the stream added to it once the reading stopped.
    Read_Ahead(const Capture_Source& source, std::size_t read_bytes, std::size_t tail_room,
               std::int64_t* reads_made = nullptr);
    ~Read_Ahead();
    Read_Ahead(const Read_Ahead&) = delete;
    Read_Ahead& operator=(const Read_Ahead&) = delete;

    // Room before the bytes that Next gives, which the caller may write into.
    static constexpr std::size_t Headroom = std::size_t{64} << 10;

    bool Has_Thread() const { return thread_.joinable(); }

    std::size_t Read(std::uint64_t offset, char* out, std::size_t length);

    // The bytes not yet had, all that one block holds, where they lie: in place, so that they
    // are not copied once more. Headroom bytes before them and `tail_room` after them may be
    // written. They stay until the next Next or Read. None at the end; only with a thread.
    struct Bytes {
        char* data = nullptr;
        std::size_t size = 0;
    };
    Bytes Next();

  private:
    static constexpr std::size_t Block_Bytes = std::size_t{1} << 20;
    static constexpr std::size_t Blocks_Ahead = 8;

    // Whether the current block has bytes left, after taking the next one if it had none.
    bool Have_Current();
    char* Current_Bytes() { return current_.bytes.data() + current_.start + current_at_; }
    void Fill();

    const Capture_Source& source_;
    std::size_t read_bytes_;
    std::size_t least_bytes_;
    std::size_t tail_room_;
    // Touched by the reading thread alone (or the caller's, without one) until it is joined.
    std::int64_t reads_ = 0;
    std::int64_t* reads_made_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable space_;
    struct Block {
        // Headroom and a lead, then Block_Bytes of which the first `size` were read from
        // `start` on, then the tail room.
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

}  // namespace kiravo
