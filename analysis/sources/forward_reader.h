#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/input/capture_source.h"

namespace kiravo {

// A capture read forwards from its start, a regular file or a stream alike (a pipe, a FIFO):
// what a binary format's header and samples are read through. Messages name the file.
class Forward_Reader {
  public:
    explicit Forward_Reader(const Capture_Source& capture) : capture_(capture) {}

    // Up to `length` bytes, fewer only at the end of the capture.
    std::size_t Read_Up_To(char* out, std::size_t length);
    // Exactly `length` bytes; else Analysis_Error (End_Of_Data) saying that the file ends
    // inside `what` ("its header", ...).
    void Read_Exactly(char* out, std::size_t length, const std::string& what);
    // Passes over `length` bytes (seeks in a regular file); the same error when they are not
    // there.
    void Skip(std::uint64_t length, const std::string& what);

    std::uint64_t Offset() const { return offset_; }
    const Capture_Source& Capture() const { return capture_; }
    // Bytes left after the offset in a regular file; for a stream, the most there is.
    std::uint64_t Left() const;

  private:
    const Capture_Source& capture_;
    std::uint64_t offset_ = 0;
};

// Little- and big-endian integers from bytes.
inline std::uint32_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint64_t Le64(const char* p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
inline std::uint32_t Be16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>((b[0] << 8) | b[1]);
}
inline std::uint32_t Be32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}
inline std::uint64_t Be64(const char* p) {
    return (static_cast<std::uint64_t>(Be32(p)) << 32) | static_cast<std::uint64_t>(Be32(p + 4));
}

}  // namespace kiravo
