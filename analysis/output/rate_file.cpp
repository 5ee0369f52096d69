#include "analysis/output/rate_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "analysis/core/address_space.h"
#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {
constexpr std::size_t Flush_Size = std::size_t{64} << 10;
constexpr std::size_t Max_Line = 3 * Max_Number_Text + 4;
constexpr std::size_t Buffer_Capacity = Flush_Size + Max_Line;
// Records handed to the writer at a time, few so that the last batch, handed over as the run
// ends, is soon written; and how many batches may wait for it: making the numbers' texts takes
// it about as long as a run on every core takes to find them, so it must be able to fall behind
// for a while.
constexpr std::size_t Records_Per_Hand_Over = 512;
constexpr std::size_t Max_Waiting_Batches = 128;

// Adds the record's line to `lines`.
void Append_Line(const Rate_Record& record, std::vector<char>& lines) {
    char line[Max_Line];
    std::size_t n = Write_Number_Text(record.time, line);
    line[n++] = ',';
    n += Write_Number_Text(record.value, line + n);
    line[n++] = ',';
    n += Write_Number_Text(record.raw_rate, line + n);
    line[n++] = '\r';
    line[n++] = '\n';
    lines.insert(lines.end(), line, line + n);
}

[[noreturn]] void Refuse(const std::string& path, Failure_Cause cause,
                         const char* place_kind = "") {
    throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                         Failure{.cause = cause, .file = path, .place_kind = place_kind});
}

[[noreturn]] void Fail_To_Create(const std::string& path, int error) {
    throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                         Failure{.cause = Failure_Cause::Cannot_Create_Rate_File,
                                 .file = path,
                                 .system_text = std::strerror(error)});
}
}  // namespace

// Takes the records of the run a batch at a time, and writes their lines while the run goes on:
// the numbers' texts are made here too, off the thread that joins the pieces.
class Rate_File::Background_Writer {
  public:
    explicit Background_Writer(Rate_File& file) : file_(file) {
        lines_.reserve(Buffer_Capacity);
        places_.reserve(Flush_Size / 6);
        thread_ = std::thread([this] { Work(); });
    }
    ~Background_Writer() { Finish(); }
    Background_Writer(const Background_Writer&) = delete;
    Background_Writer& operator=(const Background_Writer&) = delete;

    // Queues `records` and leaves an empty batch in their place, once fewer than
    // Max_Waiting_Batches wait; returns the message of an earlier failure instead, if any.
    Write_Failure Hand_Over(std::vector<Placed_Record>& records) {
        std::unique_lock lock(mutex_);
        taken_.wait(lock,
                    [this] { return waiting_.size() < Max_Waiting_Batches || failure_.Failed(); });
        if (failure_.Failed()) return failure_;
        waiting_.push_back(std::move(records));
        if (spares_.empty()) {
            records = std::vector<Placed_Record>();
            records.reserve(Records_Per_Hand_Over);
        } else {
            records = std::move(spares_.back());
            spares_.pop_back();
        }
        lock.unlock();
        queued_or_done_.notify_one();
        return {};
    }

    // Waits until everything handed over is written; returns the failure, if any.
    Write_Failure Finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            queued_or_done_.notify_one();
            thread_.join();
        }
        return failure_;
    }

  private:
    void Work() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                queued_or_done_.wait(lock, [this] { return !waiting_.empty() || done_; });
                if (waiting_.empty()) return;
                writing_ = std::move(waiting_.front());
                waiting_.pop_front();
            }
            taken_.notify_one();
            Write_Failure failure = Write_Batch();
            if (failure.Failed()) {
                Fail(std::move(failure));
                return;
            }
            writing_.clear();
            std::lock_guard lock(mutex_);
            spares_.push_back(std::move(writing_));
        }
    }

    Write_Failure Write_Batch() {
        for (const Placed_Record& placed : writing_) {
            Append_Line(placed.record, lines_);
            places_.push_back(placed.place);
            if (lines_.size() >= Flush_Size) {
                Write_Failure failure = file_.Write_Lines(lines_, places_);
                lines_.clear();
                places_.clear();
                if (failure.Failed()) return failure;
            }
        }
        Write_Failure failure =
            places_.empty() ? Write_Failure{} : file_.Write_Lines(lines_, places_);
        lines_.clear();
        places_.clear();
        return failure;
    }

    void Fail(Write_Failure failure) {
        {
            std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
        }
        taken_.notify_one();
    }

    Rate_File& file_;
    std::deque<std::vector<Placed_Record>> waiting_;
    std::vector<std::vector<Placed_Record>> spares_;  // batches written, to be filled again
    std::vector<Placed_Record> writing_;
    std::vector<char> lines_;
    std::vector<Rate_Line_Place> places_;  // of the lines in lines_
    bool done_ = false;
    Write_Failure failure_;  // once set, nothing more is written
    std::mutex mutex_;
    std::condition_variable queued_or_done_;
    std::condition_variable taken_;
    std::thread thread_;
};

Rate_File::Rate_File() = default;

Rate_File::~Rate_File() {
    Close_After_Error();
}

void Rate_File::Create(const std::string& path, Writing writing,
                       std::optional<File_Identity> capture) {
    Close_After_Error();
    path_ = path;
    // Nothing is followed or opened at the path itself: a link must not make us replace the
    // file it leads to, and a FIFO with no reader would hold the run for ever.
    const Output_Place place = Look_At_Output_Place(path);
    if (place.error != 0) Fail_To_Create(path, place.error);
    using Kind = Output_Place::Kind;
    const bool is_capture = capture && place.has_identity && place.identity == *capture;
    if (is_capture && (place.kind == Kind::Regular_File || place.kind == Kind::Symbolic_Link)) {
        Refuse(path, place.kind == Kind::Symbolic_Link
                         ? Failure_Cause::Rate_File_Links_To_The_Capture
                         : Failure_Cause::Rate_File_Is_The_Capture);
    }
    if (place.kind == Kind::Symbolic_Link) {
        Refuse(path, Failure_Cause::Rate_File_Is_A_Link);
    }
    if (place.kind == Kind::Folder) Fail_To_Create(path, EISDIR);
    if (place.kind != Kind::Nothing && place.kind != Kind::Regular_File) {
        Refuse(path, Failure_Cause::Rate_File_Is_Not_A_File, Output_Place_Name(place.kind));
    }
    // A file that may not be written keeps its old lines, as writing it in place would.
    if (place.kind == Kind::Regular_File && ::access(path.c_str(), W_OK) != 0) {
        Fail_To_Create(path, errno);
    }
    if (const int error = replacement_.Open(path)) Fail_To_Create(path, error);
    fd_ = replacement_.Descriptor();
    pending_.clear();
    pending_places_.clear();
    pending_records_.clear();
    bytes_on_disk_ = 0;
    lines_written_ = 0;
    if (writing == Writing::In_Background && Room_For_Another_Thread(Buffer_Capacity)) {
        try {
            background_ = std::make_unique<Background_Writer>(*this);
        } catch (const std::system_error&) {
            // No thread to be had: the lines are written in turn.
        } catch (const std::bad_alloc&) {
        }
    }
    if (background_) {
        pending_records_.reserve(Records_Per_Hand_Over);
    } else {
        pending_.reserve(Buffer_Capacity);
        pending_places_.reserve(Flush_Size / 6);
    }
}

void Rate_File::Write_Record(const Rate_Record& record, Rate_Line_Place place) {
    if (background_) {
        pending_records_.push_back({record, place});
        if (pending_records_.size() >= Records_Per_Hand_Over) Flush();
        return;
    }
    Append_Line(record, pending_);
    pending_places_.push_back(place);
    if (pending_.size() >= Flush_Size) Flush();
}

Rate_File::Write_Failure Rate_File::Write_Lines(const std::vector<char>& bytes,
                                                const std::vector<Rate_Line_Place>& places) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            // Keep the lines that were wholly written and cut off a half line, if any.
            std::size_t whole = done;
            while (whole > 0 && bytes[whole - 1] != '\n') --whole;
            std::size_t whole_lines = 0;
            for (std::size_t k = 0; k < whole; ++k) {
                if (bytes[k] == '\n') ++whole_lines;
            }
            lines_written_ += static_cast<std::int64_t>(whole_lines);
            bytes_on_disk_ += whole;
            if (::ftruncate(fd_, static_cast<off_t>(bytes_on_disk_)) != 0) {
                // Nothing more can be done; the message still says how many lines are whole.
            }
            // The whole lines take the target's place, as at any other error of the run.
            static_cast<void>(Install());
            // Handed on as text across the writer's thread; worded by the catalogue all the same.
            return {Message_Of({.cause = Failure_Cause::Cannot_Write_Rate_File,
                                .file = path_,
                                .count = lines_written_,
                                .system_text = std::strerror(error)}),
                    whole_lines < places.size() ? places[whole_lines] : Rate_Line_Place{}};
        }
        done += static_cast<std::size_t>(wrote);
    }
    bytes_on_disk_ += bytes.size();
    lines_written_ += static_cast<std::int64_t>(places.size());
    return {};
}

void Rate_File::Throw(const Write_Failure& failure) {
    Analysis_Error error(Analysis_Error::Kind::Rate_File_Failed, failure.message);
    // How far the run got is told by the line that was lost, not by when the loss was seen,
    // which depends on the buffers and on the writer's thread.
    if (failure.place.record >= 0) {
        error.set_records_before(failure.place.record);
        error.set_transitions_before(failure.place.transition - 1);
    }
    throw error;
}

void Rate_File::Flush() {
    Write_Failure failure;
    if (background_) {
        failure = background_->Hand_Over(pending_records_);
        pending_records_.clear();
    } else if (fd_ >= 0) {
        failure = Write_Lines(pending_, pending_places_);
    }
    pending_.clear();
    pending_places_.clear();
    if (failure.Failed()) {
        if (background_) background_->Finish();
        Throw(failure);
    }
}

void Rate_File::Close() {
    // While the writer runs, the descriptor is its own.
    if (!background_ && fd_ < 0) return;
    Flush();
    if (background_) {
        const Write_Failure failure = background_->Finish();
        background_.reset();
        if (failure.Failed()) Throw(failure);
    }
    if (fd_ < 0) return;
    if (const int error = Install()) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                             Failure{.cause = Failure_Cause::Cannot_Finish_Rate_File,
                                     .file = path_,
                                     .system_text = std::strerror(error)});
    }
}

int Rate_File::Install() {
    fd_ = -1;
    return replacement_.Install();
}

void Rate_File::Close_After_Error() noexcept {
    try {
        if (background_ || fd_ >= 0) Flush();
    } catch (const Analysis_Error&) {
        // The file is released, with its complete lines kept.
    }
    background_.reset();
    if (fd_ < 0) return;
    // Where that fails nothing more can be done; the run's own error is the one told.
    static_cast<void>(Install());
}

}  // namespace kiravo
