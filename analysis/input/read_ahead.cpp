#include "analysis/input/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kiravo {

Read_Ahead::Read_Ahead(const Capture_Source& source, std::size_t read_bytes, std::size_t tail_room,
                       std::int64_t* reads_made)
    : source_(source),
      read_bytes_(read_bytes >= Block_Bytes / 4 ? Block_Bytes
                                                : std::max<std::size_t>(read_bytes, 1)),
      least_bytes_(std::clamp<std::size_t>(read_bytes, 1, Block_Bytes / 4)),
      tail_room_(tail_room),
      reads_made_(reads_made) {
    try {
        thread_ = std::thread([this] { Fill(); });
    } catch (const std::system_error&) {
        // No thread to be had: read in turn instead.
    }
}

Read_Ahead::~Read_Ahead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    space_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (reads_made_ != nullptr) *reads_made_ += reads_;
}

std::size_t Read_Ahead::Read(std::uint64_t offset, char* out, std::size_t length) {
    if (!thread_.joinable()) {
        ++reads_;
        return source_.Read(offset, out, length);
    }
    if (!Have_Current()) return 0;
    const std::size_t count = std::min(length, current_.size - current_at_);
    std::memcpy(out, Current_Bytes(), count);
    current_at_ += count;
    return count;
}

Read_Ahead::Bytes Read_Ahead::Next() {
    if (!Have_Current()) return {};
    const Bytes bytes{Current_Bytes(), current_.size - current_at_};
    current_at_ = current_.size;
    return bytes;
}

bool Read_Ahead::Have_Current() {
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

void Read_Ahead::Fill() {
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
                block.bytes.resize(Headroom + Copy_Lead_Room + Block_Bytes + tail_room_);
            }
            // A pipe's pages hold the bytes at the offsets a file's would when its writer
            // writes whole pages, as cat does.
            block.start = Headroom + Copy_Lead(block.bytes.data() + Headroom, offset);
            std::size_t filled = 0;
            // A whole block unless the stream ends or pauses with something in hand.
            while (filled < Block_Bytes) {
                const std::size_t got =
                    source_.Read(offset, block.bytes.data() + block.start + filled,
                                 std::min(read_bytes_, Block_Bytes - filled));
                ++reads_;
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

}  // namespace kiravo
