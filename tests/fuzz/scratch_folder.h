#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiravo::fuzz {

// One scratch folder per fuzzing process, under /tmp and named for the target, removed with
// everything in it when the process exits.
class Scratch_Folder {
  public:
    explicit Scratch_Folder(const std::string& target) {
        std::string pattern = "/tmp/kiravo-fuzz-" + target + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Scratch_Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch_Folder(const Scratch_Folder&) = delete;
    Scratch_Folder& operator=(const Scratch_Folder&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kiravo::fuzz
