#include "analysis/scan/chunked_pass.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/read/capture_reader.h"
#include "analysis/scan/chunk_scanner.h"

namespace kiravo {

namespace {

constexpr std::uint64_t Ring_Mask = 15;
constexpr std::uint64_t Line_Margin = 1024;  // read past a chunk's end at first

struct Chunk_Work {
    std::uint64_t end = 0;  // file offset where the chunk ends
    Chunk_Scan scan;
    std::exception_ptr failure;
};

// The open capture, shared read-only by the threads (pread has no shared position).
class Capture_File {
  public:
    // What is appended after the capture was opened is not read.
    Capture_File(const std::string& path, int fd, std::uint64_t size)
        : path_(path), fd_(fd), size_(size) {}
    int Duplicate() const { return Capture_Reader::Duplicate_Descriptor(fd_, path_); }
    ~Capture_File() { ::close(fd_); }
    Capture_File(const Capture_File&) = delete;
    Capture_File& operator=(const Capture_File&) = delete;

    std::uint64_t Size() const { return size_; }

    void Read(std::uint64_t offset, char* out, std::size_t length) const {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got =
                ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                                     "Cannot read the capture file \"" + path_ +
                                         "\" at byte offset " + std::to_string(offset + done) +
                                         ": " + std::strerror(errno) + ".");
            }
            if (got == 0) {
                throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                                     "The capture file \"" + path_ +
                                         "\" became shorter while it was read (at byte offset " +
                                         std::to_string(offset + done) + "). Run it again.");
            }
            done += static_cast<std::size_t>(got);
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Splits the records into chunks: chunk k holds the lines that start in [k*C, (k+1)*C), the
// first chunk starting at the first record's field instead.
class Chunk_Plan {
  public:
    Chunk_Plan(std::uint64_t first_field, std::uint64_t size, std::size_t chunk, std::size_t ahead)
        : first_field_(first_field), size_(size), chunk_(chunk), ahead_(ahead) {}

    std::uint64_t First() const { return first_field_ / chunk_; }
    std::uint64_t End() const {
        return first_field_ >= size_ ? First() : (size_ + chunk_ - 1) / chunk_;
    }

    // Scans chunk k for a first field of parity `first_field_parity` in the whole capture.
    void Scan(const Capture_File& file, std::uint64_t k, const Value_Conditions& conditions,
              unsigned first_field_parity, std::vector<char>& buffer, Chunk_Work& work) const {
        const bool first = k == First();
        const std::uint64_t from = first ? first_field_ : k * chunk_ - 1;
        const std::uint64_t farthest = std::min<std::uint64_t>(size_, (k + 1) * chunk_ + ahead_);
        // Lines are short: read a little past the chunk, and the rest of the read-ahead only for
        // a line that runs on.
        std::uint64_t to = std::min<std::uint64_t>(farthest, (k + 1) * chunk_ + Line_Margin);
        buffer.resize(static_cast<std::size_t>(to - from) + Scan_Padding);
        file.Read(from, buffer.data(), static_cast<std::size_t>(to - from));

        // A line starts after an LF, or after a CR that no LF follows; the file's end counts.
        auto line_start_from = [&](std::uint64_t x) -> std::optional<std::uint64_t> {
            const char* data = buffer.data();
            for (; x <= to; ++x) {
                if (x == size_) return x;
                if (x == to) return std::nullopt;
                const char before = data[x - 1 - from];
                if (before == '\n' || (before == '\r' && data[x - from] != '\n')) return x;
            }
            return std::nullopt;
        };
        std::optional<std::uint64_t> begin;
        std::optional<std::uint64_t> end;
        for (;;) {
            begin =
                first ? std::optional<std::uint64_t>(first_field_) : line_start_from(k * chunk_);
            end = (k + 1) * chunk_ >= size_ ? std::optional<std::uint64_t>(size_)
                                            : line_start_from((k + 1) * chunk_);
            if ((begin && end) || to == farthest) break;
            const auto read = static_cast<std::size_t>(to - from);
            buffer.resize(static_cast<std::size_t>(farthest - from) + Scan_Padding);
            file.Read(to, buffer.data() + read, static_cast<std::size_t>(farthest - to));
            to = farthest;
        }
        const auto length = static_cast<std::size_t>(to - from);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end(), '\0');
        const char* data = buffer.data();
        if (!begin || !end) {
            work.scan = Chunk_Scan{};
            work.scan.first_field_parity = first_field_parity;
            work.scan.stop = Chunk_Scan::Stop::Long_Line;
            work.scan.stop_offset = begin.value_or(k * chunk_);
            work.end = work.scan.stop_offset;
            return;
        }
        work.end = *end;
        Scan_Chunk(data + (*begin - from), data + (*end - from), *begin, conditions,
                   first_field_parity, work.scan);
    }

  private:
    std::uint64_t first_field_;
    std::uint64_t size_;
    std::uint64_t chunk_;
    std::uint64_t ahead_;
};

// Puts the chunks' fields together in file order; the same rules as Capture_Reader.
class Field_Sequence {
  public:
    Field_Sequence(const Thresholds& thresholds, Edge_Polarity polarity,
                   const Chunked_Pass::Transition_Callback& on_transition)
        : thresholds_(thresholds), polarity_(polarity), on_transition_(on_transition) {}

    std::uint64_t Fields() const { return fields_; }

    void Apply(double value) {
        const std::uint64_t i = fields_;
        ring_[i & Ring_Mask] = value;
        // A value field completes a sample: its window is fields i-9 .. i.
        if ((i & 1U) != 0 && Transition_Detector::Completes_Transition(
                                 ring_[(i - 8) & Ring_Mask], ring_[(i - 6) & Ring_Mask], value,
                                 thresholds_, polarity_)) {
            on_transition_({ring_[(i - 9) & Ring_Mask], ring_[(i - 8) & Ring_Mask]});
        }
        ++fields_;
    }

    // Applies a scanned chunk, less its blank suffix.
    void Apply(const Chunk_Scan& scan) {
        const std::uint64_t kept = scan.field_count - scan.blank_suffix;
        const std::uint64_t base = fields_;
        const std::uint64_t from_head = std::min<std::uint64_t>(kept, scan.head.size());
        for (std::uint64_t i = 0; i < from_head; ++i) Apply(scan.head[i]);
        if (kept <= scan.head.size()) return;
        for (const Chunk_Candidate& candidate : scan.candidates) {
            if (candidate.field >= kept) break;
            if (((base + candidate.field) & 1U) != 0) {
                on_transition_({candidate.time, candidate.value});
            }
        }
        fields_ = base + kept;
        for (std::uint64_t k = 0; k < scan.tail.size(); ++k) {
            ring_[(fields_ - scan.tail.size() + k) & Ring_Mask] = scan.tail[k];
        }
    }

    // The four newest complete samples, newest first; zero samples before the first.
    std::array<Sample, 4> Newest_Samples() const {
        std::array<Sample, 4> newest{};
        const std::uint64_t complete = fields_ & ~std::uint64_t{1};
        for (std::uint64_t k = 0; k < 4; ++k) {
            if (complete < 2 * (k + 1)) break;
            const std::uint64_t time_field = complete - 2 * (k + 1);
            newest[k] = {ring_[time_field & Ring_Mask], ring_[(time_field + 1) & Ring_Mask]};
        }
        return newest;
    }
    double Newest_Field() const { return ring_[(fields_ - 1) & Ring_Mask]; }

  private:
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    const Chunked_Pass::Transition_Callback& on_transition_;
    std::array<double, Ring_Mask + 1> ring_{};
    std::uint64_t fields_ = 0;
};

// Threads that scan chunks ahead of the consumer, at most `window` chunks ahead (a wide window:
// one thread held up by the system must not stop the others). The consumer is one of them: while
// the chunk it needs is not ready, it scans one that is needed soon.
class Chunk_Workers {
  public:
    Chunk_Workers(const Capture_File& file, const Chunk_Plan& plan,
                  const Value_Conditions& conditions, unsigned threads)
        : file_(file),
          plan_(plan),
          conditions_(conditions),
          window_(8 * threads),
          slots_(window_),
          ready_(window_, false),
          next_to_claim_(plan.First()),
          next_to_take_(plan.First()) {
        for (unsigned t = 1; t < threads; ++t) threads_.emplace_back([this] { Work(); });
    }
    ~Chunk_Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        slot_free_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Chunk_Workers(const Chunk_Workers&) = delete;
    Chunk_Workers& operator=(const Chunk_Workers&) = delete;

    // The scan of chunk k; `first_field_parity` is its first field's, now known, and the guess
    // for the chunks still to be claimed (most chunks hold an even number of fields). A chunk
    // scanned on a wrong guess comes back with its own parity, and the caller scans it again.
    Chunk_Work Take(std::uint64_t k, unsigned first_field_parity) {
        std::unique_lock lock(mutex_);
        parity_guess_ = first_field_parity;
        const std::size_t slot = static_cast<std::size_t>(k % window_);
        while (!ready_[slot]) {
            // Only a chunk needed soon: one far ahead would hold up the others once they fill
            // the window, for as long as it takes.
            if (next_to_claim_ < k + threads_.size() + 1 && Can_Claim()) {
                const std::uint64_t claimed = next_to_claim_++;
                const unsigned parity = parity_guess_;
                lock.unlock();
                Scan_And_Store(claimed, parity, own_buffer_);
                lock.lock();
            } else {
                awaited_ = k;
                chunk_ready_.wait(lock);
            }
        }
        Chunk_Work work = std::move(slots_[slot]);
        ready_[slot] = false;
        next_to_take_ = k + 1;
        lock.unlock();
        // One slot more to claim: one worker is enough, and waking them all would cost more
        // than the scans when chunks go fast.
        slot_free_.notify_one();
        return work;
    }

  private:
    bool Can_Claim() const {
        return next_to_claim_ < plan_.End() && next_to_claim_ < next_to_take_ + window_;
    }

    void Scan_And_Store(std::uint64_t k, unsigned first_field_parity, std::vector<char>& buffer) {
        Chunk_Work work;
        try {
            plan_.Scan(file_, k, conditions_, first_field_parity, buffer, work);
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
        if (awaited) chunk_ready_.notify_one();
    }

    void Work() {
        std::vector<char> buffer;
        for (;;) {
            std::uint64_t k = 0;
            unsigned parity = 0;
            {
                std::unique_lock lock(mutex_);
                slot_free_.wait(lock, [&] {
                    return stopping_ || next_to_claim_ >= plan_.End() || Can_Claim();
                });
                if (stopping_ || next_to_claim_ >= plan_.End()) return;
                k = next_to_claim_++;
                parity = parity_guess_;
            }
            Scan_And_Store(k, parity, buffer);
        }
    }

    const Capture_File& file_;
    const Chunk_Plan& plan_;
    const Value_Conditions& conditions_;
    std::uint64_t window_;
    std::vector<Chunk_Work> slots_;
    std::vector<bool> ready_;
    std::uint64_t next_to_claim_;
    std::uint64_t next_to_take_;
    unsigned parity_guess_ = 0;
    bool stopping_ = false;
    std::uint64_t awaited_ = ~std::uint64_t{0};  // the chunk the consumer waits for
    std::mutex mutex_;
    std::condition_variable chunk_ready_;  // the consumer's
    std::condition_variable slot_free_;    // the workers'
    std::vector<char> own_buffer_;
    std::vector<std::thread> threads_;
};

}  // namespace

Chunked_Pass::Chunked_Pass(std::string path, Thresholds thresholds, Edge_Polarity polarity,
                           Options options)
    : path_(std::move(path)), thresholds_(thresholds), polarity_(polarity), options_(options) {
    options_.threads = std::max(1U, options_.threads);
    options_.chunk_bytes = std::max<std::size_t>(1, options_.chunk_bytes);
    options_.read_ahead_bytes = std::max<std::size_t>(1, options_.read_ahead_bytes);
}

Chunked_Pass::Result Chunked_Pass::Run(int capture_fd, std::uint64_t capture_size,
                                       std::uint64_t first_field_offset,
                                       const Transition_Callback& on_transition,
                                       const Progress_Callback& on_progress) {
    const Capture_File file(path_, capture_fd, capture_size);
    const Chunk_Plan plan(first_field_offset, file.Size(), options_.chunk_bytes,
                          options_.read_ahead_bytes);
    Field_Sequence fields(thresholds_, polarity_, on_transition);
    const Value_Conditions conditions(thresholds_, polarity_);
    std::optional<Chunk_Workers> workers;
    if (options_.threads > 1 && plan.End() - plan.First() > 1) {
        workers.emplace(file, plan, conditions, options_.threads);
    }
    std::vector<char> buffer;
    std::uint64_t blank_fields_held = 0;  // blank lines that end the file, unless more follows
    std::uint64_t next_progress = options_.progress_interval_bytes;
    std::optional<std::uint64_t> hand_over_at;

    for (std::uint64_t k = plan.First(); k < plan.End(); ++k) {
        // Blank lines held back are applied before any content that follows them.
        const auto parity = static_cast<unsigned>((fields.Fields() + blank_fields_held) & 1U);
        Chunk_Work work;
        if (workers) {
            work = workers->Take(k, parity);
        } else {
            plan.Scan(file, k, conditions, parity, buffer, work);
        }
        if (!work.failure && work.scan.first_field_parity != parity) {
            plan.Scan(file, k, conditions, parity, buffer, work);
        }
        if (work.failure) std::rethrow_exception(work.failure);
        const Chunk_Scan& scan = work.scan;
        const bool has_content =
            scan.field_count > scan.blank_suffix || scan.stop != Chunk_Scan::Stop::None;
        if (has_content) {
            // The blank lines held back were not the end of the file after all.
            for (; blank_fields_held > 0; --blank_fields_held) fields.Apply(0.0);
            fields.Apply(scan);
            blank_fields_held = scan.blank_suffix;
        } else {
            blank_fields_held += scan.field_count;
        }
        if (scan.stop == Chunk_Scan::Stop::Out_Of_Range) {
            const std::uint64_t field = fields.Fields();
            throw Analysis_Error(
                Analysis_Error::Kind::Out_Of_Range,
                Capture_Reader::Out_Of_Range_Message(
                    path_, static_cast<std::int64_t>(field / 2 + 1),
                    (field & 1U) != 0 ? "value" : "time", scan.stop_text, scan.stop_offset));
        }
        if (scan.stop != Chunk_Scan::Stop::None) {
            hand_over_at = scan.stop_offset;
            break;
        }
        if (on_progress && work.end >= next_progress) {
            next_progress = work.end + options_.progress_interval_bytes;
            on_progress(work.end, file.Size());
        }
    }
    workers.reset();

    Result result;
    if (hand_over_at) {
        // The general reader goes on from the field where the scan stopped, with the window
        // and the record count as they stand.
        Capture_Reader reader;
        reader.Set_Progress_Callback(on_progress, options_.progress_interval_bytes);
        reader.Open_At(path_, file.Duplicate(), file.Size(), *hand_over_at,
                       static_cast<std::int64_t>(fields.Fields() / 2));
        Transition_Detector detector(thresholds_, polarity_);
        detector.Resume(fields.Newest_Samples());
        if ((fields.Fields() & 1U) != 0) {
            const Sample completed{fields.Newest_Field(), reader.Read_Value()};
            if (detector.Step(completed)) on_transition(detector.Transition_Sample());
        }
        std::vector<Raw_Sample> block(4096);
        while (const std::size_t count = reader.Read_Raw_Samples(block.data(), block.size())) {
            for (std::size_t i = 0; i < count; ++i) {
                if (detector.Step(block[i])) on_transition(detector.Transition_Sample());
            }
        }
        result.records = reader.Records_Read();
        result.bytes = reader.Bytes_Consumed();
        return result;
    }
    // Blank space ends the file; a record left without its value takes one blank line's
    // empty field, as the reader's next field would.
    if ((fields.Fields() & 1U) != 0) {
        if (blank_fields_held == 0) {
            throw Analysis_Error(
                Analysis_Error::Kind::End_Of_Data,
                Capture_Reader::Missing_Value_Message(
                    path_, static_cast<std::int64_t>(fields.Fields() / 2 + 1), file.Size()));
        }
        fields.Apply(0.0);
    }
    result.records = static_cast<std::int64_t>(fields.Fields() / 2);
    result.bytes = std::max(file.Size(), first_field_offset);
    return result;
}

}  // namespace kiravo
