#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/core/failure.h"
#include "analysis/input/capture_source.h"

namespace kiravo {

// libsndfile's file operations over a capture that comes through a pipe or a FIFO: read
// forwards as it streams, with the stream's first bytes and its latest ones kept so that the
// seeks a decoder makes while it reads a header (back to the start, a little back, forwards
// past a chunk) are answered; memory stays bounded whatever the stream's length. A seek
// beyond what is kept, or from the end (which a stream does not know), fails and is
// remembered, so that the source can say why the format cannot be read from a stream.
class Sound_Stream_Io {
  public:
    explicit Sound_Stream_Io(const Capture_Source& capture) : capture_(capture) {}
    Sound_Stream_Io(const Sound_Stream_Io&) = delete;
    Sound_Stream_Io& operator=(const Sound_Stream_Io&) = delete;

    // The operations for sf_open_virtual, with this object as their user data.
    static SF_VIRTUAL_IO Operations();

    // Where a seek could not be answered: what was asked, for the message; empty otherwise.
    std::string Unanswered_Seek() const;

  private:
    static sf_count_t Length(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t Read(void* into, sf_count_t count, void* self);
    static sf_count_t Write(const void* from, sf_count_t count, void* self);
    static sf_count_t Tell(void* self);

    sf_count_t Read_Bytes(char* into, std::size_t count);
    // Reads on from the stream until `offset` is kept or the stream ends; false at its end.
    bool Fill_To(std::uint64_t offset);

    const Capture_Source& capture_;
    std::uint64_t position_ = 0;
    std::vector<char> head_;    // the stream's first bytes
    std::vector<char> recent_;  // the latest bytes, from recent_start_
    std::uint64_t recent_start_ = 0;
    std::uint64_t streamed_ = 0;  // bytes read from the stream so far
    bool ended_ = false;
    std::optional<Failure> unanswered_seek_;
};

}  // namespace kiravo
