#include "analysis/sources/sound_file_source.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/sound_stream_io.h"

namespace kiravo {

namespace {

// What one read decodes, all channels together: a file of many channels reads fewer frames.
constexpr sf_count_t Block_Samples = 262144;

[[noreturn]] void Fail(const std::string& path, Failure failure) {
    failure.file = path;
    failure.name = "sound file";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(failure));
}

class Sound_File_Source final : public Sample_Source {
  public:
    Sound_File_Source(const Capture_Source& capture, int channel) : path_(capture.Path()) {
        SF_INFO sound{};
        if (capture.Is_Regular_File()) {
            file_ = sf_open(path_.c_str(), SFM_READ, &sound);
        } else {
            // A pipe or a FIFO: read as it streams, through operations that keep what the
            // decoder may step back to.
            stream_ = std::make_unique<Sound_Stream_Io>(capture);
            SF_VIRTUAL_IO operations = Sound_Stream_Io::Operations();
            file_ = sf_open_virtual(&operations, SFM_READ, &sound, stream_.get());
        }
        if (file_ == nullptr) {
            Fail_Stream_Seek();
            Fail(path_, {.cause = Failure_Cause::Sound_Cannot_Be_Read,
                         .system_text = sf_strerror(nullptr)});
        }
        try {
            if (sound.channels <= 0) Fail(path_, {.cause = Failure_Cause::Declares_No_Channels});
            if (sound.samplerate <= 0)
                Fail(path_, {.cause = Failure_Cause::Declares_No_Sample_Rate});
            Check_Channel(path_, "sound file", channel, sound.channels);
        } catch (...) {
            sf_close(file_);
            throw;
        }
        channels_ = static_cast<std::size_t>(sound.channels);
        block_frames_ = std::max<sf_count_t>(1, Block_Samples / sound.channels);
        channel_ = static_cast<std::size_t>(channel - 1);
        const int subtype = sound.format & SF_FORMAT_SUBMASK;
        floats_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
                  subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
        info_.format = Format_Name(sound.format & SF_FORMAT_TYPEMASK);
        info_.channel = channel;
        info_.channels = sound.channels;
        info_.rate = static_cast<double>(sound.samplerate);
        // A stream's length is not known, so neither is a count libsndfile works out from it.
        info_.samples_known =
            stream_ == nullptr && sound.frames >= 0 && sound.frames != SF_COUNT_MAX;
        info_.samples = info_.samples_known ? static_cast<std::uint64_t>(sound.frames) : 0;
        if (floats_) {
            // As stored: a float beyond full scale stays beyond it.
            sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
            info_.kind = Sample_Kind::Float64;
            doubles_.resize(static_cast<std::size_t>(block_frames_) * channels_);
        } else {
            // libsndfile puts every integer width at the top of 32 bits.
            info_.kind = Sample_Kind::Int32;
            info_.scale = 1.0 / 2147483648.0;
            ints_.resize(static_cast<std::size_t>(block_frames_) * channels_);
        }
        out_.resize(static_cast<std::size_t>(block_frames_));
    }
    ~Sound_File_Source() override { sf_close(file_); }
    Sound_File_Source(const Sound_File_Source&) = delete;
    Sound_File_Source& operator=(const Sound_File_Source&) = delete;

    const Source_Info& Info() const override { return info_; }

    Sample_Block Next_Block() override {
        const sf_count_t got = floats_ ? sf_readf_double(file_, doubles_.data(), block_frames_)
                                       : sf_readf_int(file_, ints_.data(), block_frames_);
        if (sf_error(file_) != SF_ERR_NO_ERROR) {
            Fail_Stream_Seek();
            Fail(path_, {.cause = Failure_Cause::Sound_Cannot_Be_Decoded,
                         .system_text = sf_strerror(file_),
                         .figures = Figures_Of(read_)});
        }
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        read_ += frames;
        if (floats_) {
            auto* into = reinterpret_cast<double*>(out_.data());
            for (std::size_t k = 0; k < frames; ++k) into[k] = doubles_[k * channels_ + channel_];
        } else {
            auto* into = reinterpret_cast<std::int32_t*>(out_.data());
            for (std::size_t k = 0; k < frames; ++k) into[k] = ints_[k * channels_ + channel_];
        }
        return {out_.data(), frames};
    }

  private:
    // Where the decoder asked a stream for what it cannot give: its format is not read as it
    // streams.
    void Fail_Stream_Seek() const {
        if (stream_ == nullptr || stream_->Unanswered_Seek().empty()) return;
        Fail(path_,
             {.cause = Failure_Cause::Sound_Stream_Seek, .field_text = stream_->Unanswered_Seek()});
    }

    static std::string Format_Name(int type) {
        switch (type) {
            case SF_FORMAT_FLAC:
                return "flac";
            case SF_FORMAT_AIFF:
                return "aiff";
            case SF_FORMAT_OGG:
                return "ogg";
            case SF_FORMAT_AU:
                return "au";
            case SF_FORMAT_WAV:
                return "wav";
            case SF_FORMAT_CAF:
                return "caf";
            case SF_FORMAT_W64:
                return "w64";
            case SF_FORMAT_NIST:
                return "nist";
            default:
                return "sound";
        }
    }

    std::string path_;
    std::unique_ptr<Sound_Stream_Io> stream_;  // for a pipe or a FIFO
    SNDFILE* file_ = nullptr;
    Source_Info info_;
    std::size_t channels_ = 1;
    sf_count_t block_frames_ = 1;
    std::size_t channel_ = 0;
    bool floats_ = false;
    std::uint64_t read_ = 0;
    std::vector<int> ints_;
    std::vector<double> doubles_;
    std::vector<std::int64_t> out_;  // 8 bytes a sample: room for either kind
};

}  // namespace

std::unique_ptr<Sample_Source> Open_Sound_File_Source(const Capture_Source& capture, int channel) {
    return std::make_unique<Sound_File_Source>(capture, channel);
}

}  // namespace kiravo
