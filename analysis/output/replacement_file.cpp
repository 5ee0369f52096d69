#include "analysis/output/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kiravo {

namespace {

constexpr std::size_t Longest_Name = 255;
constexpr int Name_Tries = 64;

std::string Folder_Of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Name_Of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside `target` that no other writer picks: the process, a count and the
// clock, so that runs at once in one folder, in one process or in several, never meet.
std::string New_Name_Beside(const std::string& target, const std::string& suffix) {
    static std::atomic<std::uint64_t> count{0};
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char tag[64];
    std::snprintf(tag, sizeof tag, ".kiravo-%lx-%llx-%llx", static_cast<unsigned long>(::getpid()),
                  static_cast<unsigned long long>(count.fetch_add(1)),
                  static_cast<unsigned long long>(now & 0xFFFFFFU));
    std::string name = Name_Of(target);
    const std::size_t room = Longest_Name - 1 - std::string(tag).size() - suffix.size();
    if (name.size() > room) name.resize(room);
    const std::string folder = Folder_Of(target);
    return (folder == "/" ? "" : folder) + "/." + name + tag + suffix;
}

// Lets go of a replaced file off the caller's thread: the system frees its blocks when the last
// descriptor of it is closed, which for a file of megabytes takes milliseconds (more with
// discard on), and at the rename itself where nothing holds it open.
void Release_Replaced_File(int fd) {
    if (fd < 0) return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (...) {
        ::close(fd);
    }
}

int Open_Old_Target(const std::string& target) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Has_Unnamed_Files() {
    // An unnamed file gets its name through /proc; without /proc it would be lost.
    return ::access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

Output_Place Look_At_Output_Place(const std::string& path) {
    Output_Place place;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) place.error = errno;
        return place;
    }
    const auto identity_of = [&place](const struct stat& of) {
        place.has_identity = true;
        place.identity = {static_cast<std::uint64_t>(of.st_dev),
                          static_cast<std::uint64_t>(of.st_ino)};
    };
    if (S_ISLNK(info.st_mode)) {
        place.kind = Output_Place::Kind::Symbolic_Link;
        struct stat led_to {};
        if (::stat(path.c_str(), &led_to) == 0) identity_of(led_to);
        return place;
    }
    identity_of(info);
    if (S_ISREG(info.st_mode)) {
        place.kind = Output_Place::Kind::Regular_File;
    } else if (S_ISDIR(info.st_mode)) {
        place.kind = Output_Place::Kind::Folder;
    } else if (S_ISFIFO(info.st_mode)) {
        place.kind = Output_Place::Kind::Fifo;
    } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        place.kind = Output_Place::Kind::Device;
    } else if (S_ISSOCK(info.st_mode)) {
        place.kind = Output_Place::Kind::Socket;
    } else {
        place.kind = Output_Place::Kind::Other;
    }
    return place;
}

const char* Output_Place_Name(Output_Place::Kind kind) {
    switch (kind) {
        case Output_Place::Kind::Nothing:
            return "nothing";
        case Output_Place::Kind::Regular_File:
            return "a file";
        case Output_Place::Kind::Symbolic_Link:
            return "a symbolic link";
        case Output_Place::Kind::Folder:
            return "a folder";
        case Output_Place::Kind::Fifo:
            return "a FIFO (named pipe)";
        case Output_Place::Kind::Device:
            return "a device";
        case Output_Place::Kind::Socket:
            return "a socket";
        case Output_Place::Kind::Other:
            break;
    }
    return "not a regular file";
}

int Replacement_File::Open(const std::string& target, bool named, const std::string& suffix) {
    Discard();
    target_ = target;
    struct stat old {};
    const bool keeps_mode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!named && Has_Unnamed_Files()) {
        fd_ = ::open(Folder_Of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Where the file system has no unnamed files, a named one serves.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int tries = 0; fd_ < 0 && tries < Name_Tries; ++tries) {
        path_ = New_Name_Beside(target, suffix);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            const int error = errno;
            path_.clear();
            return error;
        }
    }
    if (fd_ < 0) {
        path_.clear();
        return EEXIST;
    }
    if (keeps_mode) static_cast<void>(::fchmod(fd_, old.st_mode & 07777));
    return 0;
}

int Replacement_File::Close_Descriptor() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
}

int Replacement_File::Install() {
    if (path_.empty() && fd_ >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int tries = 0; path_.empty() && tries < Name_Tries; ++tries) {
            std::string candidate = New_Name_Beside(target_, {});
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                path_ = std::move(candidate);
            } else if (errno != EEXIST) {
                const int error = errno;
                Discard();
                return error;
            }
        }
        if (path_.empty()) {
            Discard();
            return EEXIST;
        }
    }
    if (const int error = Close_Descriptor()) {
        Discard();
        return error;
    }
    if (path_.empty()) return 0;  // installed already, or never opened
    const int old_target = Open_Old_Target(target_);
    // Over an old file the two are exchanged, and the old one, now under the new file's name,
    // removed: ext4 writes out a file renamed over another at once (0.3 to 1 ms for a rate
    // file of 2.4 MB, which the run would wait for), but not one exchanged with it.
    if (old_target >= 0 &&
        ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(path_.c_str());
    } else if (::rename(path_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (old_target >= 0) ::close(old_target);
        Discard();
        return error;
    }
    Release_Replaced_File(old_target);
    path_.clear();
    return 0;
}

void Replacement_File::Discard() noexcept {
    static_cast<void>(Close_Descriptor());
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace kiravo
