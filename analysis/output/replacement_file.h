#pragma once

#include <cstdint>
#include <string>

namespace kiravo {

// Which file a regular file is: its device and inode.
struct File_Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const File_Identity&) const = default;
};

// What stands at the path an output is to take, looked at without following a link there.
struct Output_Place {
    enum class Kind { Nothing, Regular_File, Symbolic_Link, Folder, Fifo, Device, Socket, Other };
    Kind kind = Kind::Nothing;
    // Of the regular file, or of what a link leads to (when it leads to anything).
    bool has_identity = false;
    File_Identity identity;
    int error = 0;  // why the path could not be looked at (ENOENT is Nothing)
};
Output_Place Look_At_Output_Place(const std::string& path);

// "a symbolic link", "a folder", "a FIFO (named pipe)", "a device", "a socket", ...: what an
// output may not be written over.
const char* Output_Place_Name(Output_Place::Kind kind);

// An output written whole: its bytes go to a new file in the target's folder, which takes the
// target's name only when it is complete. Readers of the target see the old file or the new
// one, never a part; two writers of one target leave one of their files; a writer that is
// killed leaves the old file (and, where the system has no unnamed files, a hidden new one).
// No operation throws: each returns 0 or the system's error number.
class Replacement_File {
  public:
    Replacement_File() = default;
    ~Replacement_File() { Discard(); }
    Replacement_File(const Replacement_File&) = delete;
    Replacement_File& operator=(const Replacement_File&) = delete;

    // Makes the new file, empty, beside `target`, with the mode an old target has. With
    // `named`, it has a name from the start (for writers that take a path, such as the
    // chart's), ending in `suffix` so that its form is read from its name as the target's.
    int Open(const std::string& target, bool named = false, const std::string& suffix = {});
    // The new file's descriptor, open for writing (-1 once closed).
    int Descriptor() const { return fd_; }
    // The new file's own path, with `named`; empty otherwise.
    const std::string& Path() const { return path_; }
    // Closes the new file's descriptor, for writers that open it by its path.
    int Close_Descriptor();
    // Closes the new file and renames it over the target.
    int Install();
    // Closes and removes the new file, leaving the target as it is.
    void Discard() noexcept;

  private:
    std::string target_;
    std::string path_;  // empty while the file has no name
    int fd_ = -1;
};

}  // namespace kiravo
