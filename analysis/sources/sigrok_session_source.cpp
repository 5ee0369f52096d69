#include "analysis/sources/sigrok_session_source.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/sources/channel_choice.h"

namespace kiravo {

namespace {

// The metadata is a few hundred bytes; an entry that declares more is not a session's.
constexpr zip_uint64_t Most_Metadata = 1 << 20;
constexpr std::size_t Block_Bytes = std::size_t{1} << 20;

[[noreturn]] void Fail(const std::string& path, Failure what) {
    what.file = path;
    what.name = "sigrok session";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(what));
}

std::string Trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    return text.substr(first);
}

// "25 MHz", "1 kHz", "48000 Hz" or a bare number of hertz.
std::optional<double> Rate_Of(const std::string& text) {
    static const std::pair<const char*, double> units[] = {
        {"GHz", 1e9}, {"MHz", 1e6}, {"kHz", 1e3}, {"KHz", 1e3}, {"Hz", 1.0}};
    std::string number = text;
    double unit = 1.0;
    for (const auto& [name, factor] : units) {
        const std::size_t at = text.rfind(name);
        if (at != std::string::npos && at + std::strlen(name) == text.size()) {
            number = text.substr(0, at);
            unit = factor;
            break;
        }
    }
    const Number_Reading read = Read_Decimal(Trimmed(number));
    if (read.status != Number_Reading::Status::Number) return std::nullopt;
    return read.value * unit;
}

class Sigrok_Session_Source final : public Sample_Source {
  public:
    Sigrok_Session_Source(const Capture_Source& capture, int channel) : path_(capture.Path()) {
        if (!capture.Is_Regular_File()) {
            Fail(path_, {.cause = Failure_Cause::Sigrok_Not_A_File});
        }
        int error = 0;
        archive_ = zip_open(path_.c_str(), ZIP_RDONLY, &error);
        if (archive_ == nullptr) {
            zip_error_t reason;
            zip_error_init_with_code(&reason, error);
            const std::string words = zip_error_strerror(&reason);
            zip_error_fini(&reason);
            Fail(path_, {.cause = Failure_Cause::Sigrok_Not_A_Zip, .system_text = words});
        }
        try {
            Read_Metadata(channel);
        } catch (...) {
            zip_discard(archive_);
            throw;
        }
        buffer_.resize(Block_Bytes / sizeof(float));
    }
    ~Sigrok_Session_Source() override {
        if (entry_ != nullptr) zip_fclose(entry_);
        zip_discard(archive_);
    }
    Sigrok_Session_Source(const Sigrok_Session_Source&) = delete;
    Sigrok_Session_Source& operator=(const Sigrok_Session_Source&) = delete;

    const Source_Info& Info() const override { return info_; }

    Sample_Block Next_Block() override {
        auto* bytes = reinterpret_cast<char*>(buffer_.data());
        // A sample may lie across two chunks: its first bytes wait in `carried_`.
        std::size_t filled = carried_bytes_;
        std::memcpy(bytes, carried_.data(), carried_bytes_);
        while (filled < Block_Bytes) {
            if (entry_ == nullptr && !Open_Next_Chunk()) break;
            const zip_int64_t got = zip_fread(entry_, bytes + filled, Block_Bytes - filled);
            if (got < 0) {
                Fail(path_, {.cause = Failure_Cause::Sigrok_Damaged_Entry,
                             .system_text = zip_error_strerror(zip_file_get_error(entry_)),
                             .part = entry_name_});
            }
            if (got == 0) {
                if (entry_read_ != entry_size_) {
                    Fail(path_, {.cause = Failure_Cause::Sigrok_Entry_Size,
                                 .part = entry_name_,
                                 .figures = Figures_Of(entry_size_, entry_read_)});
                }
                zip_fclose(entry_);
                entry_ = nullptr;
                continue;
            }
            entry_read_ += static_cast<zip_uint64_t>(got);
            filled += static_cast<std::size_t>(got);
        }
        const std::size_t whole = filled / sizeof(float);
        carried_bytes_ = filled - whole * sizeof(float);
        std::memcpy(carried_.data(), bytes + whole * sizeof(float), carried_bytes_);
        return {buffer_.data(), whole};
    }

  private:
    void Read_Metadata(int channel) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive_, "metadata", 0, &stat) != 0) {
            Fail(path_, {.cause = Failure_Cause::Sigrok_No_Metadata});
        }
        if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > Most_Metadata) {
            Fail(path_,
                 {.cause = Failure_Cause::Sigrok_Metadata_Size, .figures = Figures_Of(stat.size)});
        }
        std::string text(static_cast<std::size_t>(stat.size), '\0');
        zip_file_t* file = zip_fopen(archive_, "metadata", 0);
        const zip_int64_t got = file == nullptr ? -1 : zip_fread(file, text.data(), text.size());
        if (file != nullptr) zip_fclose(file);
        if (got != static_cast<zip_int64_t>(text.size())) {
            Fail(path_, {.cause = Failure_Cause::Sigrok_Metadata_Unread});
        }
        // The first device's keys; "analogN=name" gives analog channel N's entries.
        std::map<std::string, std::string> keys;
        std::vector<int> analog;
        std::string section;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = Trimmed(text.substr(at, end - at));
            at = end + 1;
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
                continue;
            }
            if (section != "device 1") continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = Trimmed(line.substr(0, equals));
            keys[key] = Trimmed(line.substr(equals + 1));
            if (key.rfind("analog", 0) == 0 && key.size() > 6 &&
                key.find_first_not_of("0123456789", 6) == std::string::npos && key.size() < 12) {
                analog.push_back(std::stoi(key.substr(6)));
            }
        }
        std::sort(analog.begin(), analog.end());
        if (analog.empty()) Fail(path_, {.cause = Failure_Cause::Sigrok_No_Analog_Channel});
        Check_Channel(path_, "sigrok session", channel, static_cast<int>(analog.size()));
        const std::optional<double> rate =
            keys.count("samplerate") != 0 ? Rate_Of(keys["samplerate"]) : std::nullopt;
        if (!rate || !std::isfinite(*rate) || *rate <= 0) {
            Fail(path_,
                 {.cause = Failure_Cause::Sigrok_Sample_Rate, .field_text = keys["samplerate"]});
        }
        base_name_ =
            "analog-1-" + std::to_string(analog[static_cast<std::size_t>(channel - 1)]) + "-";
        info_.format = "sigrok-sr";
        info_.channel = channel;
        info_.channels = static_cast<int>(analog.size());
        info_.kind = Sample_Kind::Float32;
        info_.rate = *rate;
        if (zip_name_locate(archive_, (base_name_ + "1").c_str(), 0) < 0) {
            Fail(path_, {.cause = Failure_Cause::Sigrok_No_Entry,
                         .part = base_name_ + "1",
                         .figures = Figures_Of(channel)});
        }
    }

    bool Open_Next_Chunk() {
        entry_name_ = base_name_ + std::to_string(next_chunk_);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive_, entry_name_.c_str(), 0, &stat) != 0) return false;
        ++next_chunk_;
        entry_size_ = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        entry_read_ = 0;
        entry_ = zip_fopen(archive_, entry_name_.c_str(), 0);
        if (entry_ == nullptr) {
            Fail(path_, {.cause = Failure_Cause::Sigrok_Entry_Unopened,
                         .system_text = zip_strerror(archive_),
                         .part = entry_name_});
        }
        return true;
    }

    std::string path_;
    zip_t* archive_ = nullptr;
    Source_Info info_;
    std::string base_name_;
    int next_chunk_ = 1;
    zip_file_t* entry_ = nullptr;
    std::string entry_name_;
    zip_uint64_t entry_size_ = 0;
    zip_uint64_t entry_read_ = 0;
    std::vector<float> buffer_;
    std::array<char, 4> carried_{};
    std::size_t carried_bytes_ = 0;
};

}  // namespace

std::unique_ptr<Sample_Source> Open_Sigrok_Session_Source(const Capture_Source& capture,
                                                          int channel) {
    return std::make_unique<Sigrok_Session_Source>(capture, channel);
}

}  // namespace kiravo
