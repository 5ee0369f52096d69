#include "analysis/drive/parallel_driver.h"

#include "analysis/core/address_space.h"
#include "analysis/core/analysis_error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kiravo {

namespace {

struct Piece_Work {
    Piece_Result result;
    bool has_start = false;  // a line start was found for the piece
    std::exception_ptr failure;
};

// Pieces: piece k holds the lines that start in [k * size, (k + 1) * size).
class Piece_Plan {
  public:
    Piece_Plan(const Capture_Source& source, const Grammar_Setup& setup,
               const Parallel_Options& options)
        : source_(source),
          setup_(setup),
          piece_(std::max<std::size_t>(options.piece_bytes, 1)),
          ahead_(std::max<std::size_t>(options.read_ahead_bytes, 1)) {}

    std::uint64_t Piece_Bytes() const { return piece_; }
    std::size_t Buffer_Bytes() const {
        return Copy_Lead_Room + static_cast<std::size_t>(piece_ + ahead_ + 1) + Scan_Padding;
    }
    std::uint64_t Count() const { return (source_.Size() + piece_ - 1) / piece_; }
    std::uint64_t End_Of(std::uint64_t k) const { return (k + 1) * piece_; }

    void Scan(std::uint64_t k, unsigned field_parity, std::vector<char>& buffer,
              Piece_Work& work) const {
        const std::uint64_t size = source_.Size();
        const std::uint64_t from = k * piece_ - 1;  // the byte before says if a line starts
        std::uint64_t ahead = ahead_;
        for (;;) {
            const std::uint64_t to = std::min<std::uint64_t>(size, End_Of(k) + ahead);
            const auto length = static_cast<std::size_t>(to - from);
            try {
                buffer.resize(Copy_Lead_Room + length + Scan_Padding);
            } catch (const std::bad_alloc&) {
                throw Analysis_Error(Analysis_Error::Kind::Out_Of_Memory,
                                     Failure{.cause = Failure_Cause::Out_Of_Memory,
                                             .file = source_.Path(),
                                             .bytes_needed = length});
            }
            char* const bytes = buffer.data() + Copy_Lead(buffer.data(), from);
            source_.Read(from, bytes, length);
            // A line starts after an LF, or after a CR that no LF follows.
            std::optional<std::size_t> begin;
            for (std::size_t i = 1; i < length; ++i) {
                const char before = bytes[i - 1];
                if (before == '\n' || (before == '\r' && bytes[i] != '\n')) {
                    begin = i;
                    break;
                }
            }
            if (!begin && to == size && length > 0 &&
                (bytes[length - 1] == '\n' || bytes[length - 1] == '\r')) {
                begin = length;  // the file ends with this line end
            }
            if (begin && from + *begin >= End_Of(k)) begin.reset();  // no line starts here
            work.has_start = begin.has_value();
            if (!begin) return;
            Grammar_State start;
            start.offset = from + *begin;
            start.field_parity = field_parity;
            Scan_Piece(bytes + *begin, length - *begin, to == size, start, End_Of(k), setup_,
                       work.result);
            const bool can_read_on = to < size && ahead < Max_Field_Length * 2;
            if (work.result.end != Piece_Result::End::Need_More || !can_read_on) return;
            ahead *= 4;  // a long line at the piece's end: read further and scan again
        }
    }

  private:
    const Capture_Source& source_;
    const Grammar_Setup& setup_;
    std::uint64_t piece_;
    std::uint64_t ahead_;
};

// Piece buffers outlive the run that had them, for the next one: freeing them took the end of a
// run on many threads half a millisecond to one (each is memory mapped on its own, and unmapping
// it makes every core that runs the program flush its address cache).
class Spare_Piece_Buffers {
  public:
    static std::vector<char> Take() {
        std::lock_guard lock(Mutex());
        std::vector<std::vector<char>>& spares = Spares();
        if (spares.empty()) return {};
        std::vector<char> buffer = std::move(spares.back());
        spares.pop_back();
        return buffer;
    }
    // Keeps `buffer` unless enough are kept, or it grew for a long line, or it is large (a
    // run with large pieces must not leave a program holding them).
    static void Give_Back(std::vector<char>& buffer, std::size_t usual_bytes) {
        if (buffer.capacity() == 0 || buffer.capacity() > 2 * usual_bytes ||
            buffer.capacity() > Max_Bytes_Kept_Each) {
            return;
        }
        buffer.clear();
        std::lock_guard lock(Mutex());
        std::vector<std::vector<char>>& spares = Spares();
        if (spares.size() < Max_Kept) spares.push_back(std::move(buffer));
    }

  private:
    static constexpr std::size_t Max_Kept = 32;
    static constexpr std::size_t Max_Bytes_Kept_Each = std::size_t{1} << 20;
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::vector<char>>& Spares() {
        static std::vector<std::vector<char>> spares;
        return spares;
    }
};

// Threads that scan pieces ahead of the consumer, at most `window` pieces ahead (a wide
// window: one thread held up by the system must not stop the others). The consumer is one of
// them: while the piece it needs is not ready, it scans one that is needed soon.
class Piece_Workers {
  public:
    Piece_Workers(const Piece_Plan& plan, unsigned threads, std::uint64_t first)
        : plan_(plan),
          window_(8 * static_cast<std::uint64_t>(threads)),
          slots_(window_),
          ready_(window_, false),
          next_to_claim_(first),
          next_to_take_(first) {
        // Each thread's piece buffer is had before the thread is started, and where memory or
        // threads run out the ones started do the work. Each starts on a piece of its own,
        // given here: taking the first ones under the lock at once, they would wake one
        // another in turn.
        own_buffer_ = Spare_Piece_Buffers::Take();
        buffers_.reserve(threads);
        for (unsigned t = 1; t < threads; ++t) {
            if (!Room_For_Another_Thread(plan.Buffer_Bytes())) break;
            try {
                buffers_.push_back(Spare_Piece_Buffers::Take());
                buffers_.back().reserve(plan.Buffer_Bytes());
                const std::uint64_t piece = first + t - 1;
                threads_.emplace_back([this, t, piece, parity = parity_guess_] {
                    Work(buffers_[t - 1], piece, parity);
                });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        next_to_claim_ = std::min(first + threads_.size(), plan_.Count());
        // Only now do the threads start: threads that fault in their memory while the next one
        // is being made hold up its making (in a new process, 3 to 8 ms against 1 for 14).
        started_.store(true);
        started_.notify_all();
    }
    ~Piece_Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        slot_free_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        for (std::vector<char>& buffer : buffers_) {
            Spare_Piece_Buffers::Give_Back(buffer, plan_.Buffer_Bytes());
        }
        Spare_Piece_Buffers::Give_Back(own_buffer_, plan_.Buffer_Bytes());
    }
    Piece_Workers(const Piece_Workers&) = delete;
    Piece_Workers& operator=(const Piece_Workers&) = delete;

    // The threads that read pieces, the caller's among them.
    unsigned Threads() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // The scan of piece k; `field_parity` is its first record field's as now known, and the
    // guess for the pieces still to be claimed.
    Piece_Work Take(std::uint64_t k, unsigned field_parity) {
        std::unique_lock lock(mutex_);
        parity_guess_ = field_parity;
        const auto slot = static_cast<std::size_t>(k % window_);
        while (!ready_[slot]) {
            if (next_to_claim_ < k + threads_.size() + 1 && Can_Claim()) {
                const std::uint64_t claimed = next_to_claim_++;
                const unsigned parity = parity_guess_;
                lock.unlock();
                Scan_And_Store(claimed, parity, own_buffer_);
                lock.lock();
            } else {
                awaited_ = k;
                piece_ready_.wait(lock);
            }
        }
        Piece_Work work = std::move(slots_[slot]);
        ready_[slot] = false;
        next_to_take_ = k + 1;
        lock.unlock();
        slot_free_.notify_one();
        return work;
    }

  private:
    bool Can_Claim() const {
        return next_to_claim_ < plan_.Count() && next_to_claim_ < next_to_take_ + window_;
    }

    void Scan_And_Store(std::uint64_t k, unsigned field_parity, std::vector<char>& buffer) {
        Piece_Work work;
        try {
            plan_.Scan(k, field_parity, buffer, work);
        } catch (...) {
            work.failure = std::current_exception();
        }
        bool awaited = false;
        {
            std::lock_guard lock(mutex_);
            slots_[static_cast<std::size_t>(k % window_)] = std::move(work);
            ready_[static_cast<std::size_t>(k % window_)] = true;
            awaited = k == awaited_;
        }
        if (awaited) piece_ready_.notify_one();
    }

    void Work(std::vector<char>& buffer, std::uint64_t first_piece, unsigned first_parity) {
        started_.wait(false);
        if (first_piece < plan_.Count()) Scan_And_Store(first_piece, first_parity, buffer);
        for (;;) {
            std::uint64_t k = 0;
            unsigned parity = 0;
            {
                std::unique_lock lock(mutex_);
                slot_free_.wait(lock, [&] {
                    return stopping_ || next_to_claim_ >= plan_.Count() || Can_Claim();
                });
                if (stopping_ || next_to_claim_ >= plan_.Count()) return;
                k = next_to_claim_++;
                parity = parity_guess_;
            }
            Scan_And_Store(k, parity, buffer);
        }
    }

    const Piece_Plan& plan_;
    std::uint64_t window_;
    std::vector<Piece_Work> slots_;
    std::vector<bool> ready_;
    std::uint64_t next_to_claim_;
    std::uint64_t next_to_take_;
    unsigned parity_guess_ = 0;
    bool stopping_ = false;
    std::atomic<bool> started_ = false;  // every thread has been made
    std::uint64_t awaited_ = ~std::uint64_t{0};
    std::mutex mutex_;
    std::condition_variable piece_ready_;
    std::condition_variable slot_free_;
    std::vector<char> own_buffer_;
    std::vector<std::vector<char>> buffers_;
    std::vector<std::thread> threads_;
};

}  // namespace

void Run_Parallel(const Capture_Source& source, const Grammar_Setup& setup, Piece_Joiner& joiner,
                  const Progress_Callback& on_progress, const Parallel_Options& options) {
    const Piece_Plan plan(source, setup, options);
    Reading_Counts ignored;
    Reading_Counts& counts = options.counts != nullptr ? *options.counts : ignored;
    Stream_Options stream;
    stream.read_size = options.stream_read_bytes;
    stream.progress_interval_bytes = options.progress_interval_bytes;
    stream.counts = &counts;
    // The header, and the lines of the first piece, by the streaming driver.
    Grammar_State state;
    state.header_left = setup.layout.records == Layout::Records::Field_Pairs
                            ? setup.layout.header_fields
                            : setup.layout.header_lines;
    // The workers start on the pieces after the first at once: the first piece's streaming
    // (its buffer faulted in, the header read) would otherwise hold all of them up.
    std::optional<Piece_Workers> workers;
    // The buffer the run goes on in is had before the workers take what memory there is; where
    // the workers' own bookkeeping cannot be had, the run reads on this thread alone.
    Prepare_Stream_Buffer(source);
    const bool wants_workers = options.threads > 1 && plan.Count() > 2;
    try {
        if (wants_workers) workers.emplace(plan, options.threads, 1);
    } catch (const std::bad_alloc&) {
        workers.reset();
    }
    counts.threads = workers ? workers->Threads() : 1;
    if (wants_workers) counts.threads_not_had = options.threads - counts.threads;
    Stream_Stop stop =
        Run_Stream(source, setup, state, joiner, on_progress, stream, plan.End_Of(0));
    if (stop.finished) return;
    state = stop.state;
    std::vector<char> buffer;
    std::uint64_t next_progress = state.offset + options.progress_interval_bytes;
    for (std::uint64_t k = 1; k < plan.Count(); ++k) {
        state.field_parity = joiner.Next_Field_Parity();
        Piece_Work work;
        if (workers) {
            work = workers->Take(k, state.field_parity);
        } else if (state.offset < plan.End_Of(k)) {
            plan.Scan(k, state.field_parity, buffer, work);
        }
        if (state.offset >= plan.End_Of(k)) {  // an earlier piece's last line ran over
            ++counts.pieces_passed_over;
            continue;
        }
        if (work.failure) std::rethrow_exception(work.failure);
        // A piece whose time steps cannot be taken as they are is read again, by the streaming
        // driver, which lists every step that may be a gap.
        const bool starts_here = work.has_start && work.result.start == state;
        if (starts_here && joiner.Takes_Time_Steps(work.result)) {
            ++counts.pieces;
            joiner.Join(work.result);
            if (work.result.end == Piece_Result::End::Finished) return;
            state = work.result.next;
            if (work.result.end == Piece_Result::End::Reached) {
                if (on_progress && state.offset >= next_progress) {
                    next_progress = state.offset + options.progress_interval_bytes;
                    on_progress(state.offset, source.Size());
                }
                continue;
            }
            ++counts.read_again_last_line;
            state.field_parity = joiner.Next_Field_Parity();
        } else if (starts_here) {
            ++counts.read_again_time_steps;
        } else {
            ++counts.read_again_start;
        }
        ++counts.pieces_read_again;
        // The piece did not start where the capture stands, could not end its last line, or
        // its time steps could not be taken: the streaming driver goes on from what is known.
        stop = Run_Stream(source, setup, state, joiner, on_progress, stream, plan.End_Of(k));
        if (stop.finished) return;
        state = stop.state;
    }
    // The last line start may lie exactly at the file's end.
    state.field_parity = joiner.Next_Field_Parity();
    stop = Run_Stream(source, setup, state, joiner, on_progress, stream);
}

}  // namespace kiravo
