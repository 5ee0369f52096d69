#include "cli/output_targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "analysis/output/file_names.h"
#include "analysis/output/replacement_file.h"
#include "cli/cli_problem.h"

namespace kiravo {

namespace {

// Where a path puts a file: its folder (by identity where the folder exists, so that two
// spellings of one folder meet) and its name there.
struct Place_Key {
    std::optional<File_Identity> folder;
    std::string folder_text;  // where the folder cannot be looked at
    std::string name;
    auto operator<=>(const Place_Key&) const = default;
};

// The folders' parts of keys, looked up once a folder: a batch's captures share a few.
class Folder_Keys {
  public:
    Place_Key Key_Of(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        std::string folder =
            slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
        auto known = folders_.find(folder);
        if (known == folders_.end()) {
            known = folders_.emplace(folder, Folder_Part(folder)).first;
        }
        Place_Key key = known->second;
        key.name = slash == std::string::npos ? path : path.substr(slash + 1);
        return key;
    }

  private:
    static Place_Key Folder_Part(const std::string& folder) {
        Place_Key key;
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            key.folder = File_Identity{static_cast<std::uint64_t>(info.st_dev),
                                       static_cast<std::uint64_t>(info.st_ino)};
        } else {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
            key.folder_text = error ? folder : absolute.lexically_normal().string();
        }
        return key;
    }

    std::map<std::string, Place_Key> folders_;
};

struct Capture_Place {
    std::string file;  // as given
    std::optional<Place_Key> key;
    std::optional<File_Identity> identity;  // of what it is, links followed
};

struct Output_Place_Of_Call {
    std::string what;  // "the rate file \"R\" of \"A\"", "the chart \"P\""
    std::string path;
    Place_Key key;
    Output_Place place;
};

std::string Shown(const std::string& file) {
    return file == Stdin_Name ? std::string("\"-\" (standard input)") : "\"" + file + "\"";
}

std::optional<File_Identity> Identity_Of(const struct stat& info) {
    return File_Identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

Capture_Place Capture_Place_Of(const std::string& file, Folder_Keys& keys) {
    Capture_Place capture;
    capture.file = file;
    if (file != Stdin_Name) capture.key = keys.Key_Of(file);
    return capture;
}

std::optional<File_Identity> Identity_Of_Capture(const std::string& file) {
    struct stat info {};
    const int result =
        file == Stdin_Name ? ::fstat(STDIN_FILENO, &info) : ::stat(file.c_str(), &info);
    if (result != 0) return std::nullopt;
    return Identity_Of(info);
}

// What each capture is, looked up on several threads: a look each, which for a batch of
// 10,000 captures took some 30 ms before the first could be read.
void Look_Up_Identities(std::vector<Capture_Place>& captures) {
    constexpr std::size_t Chunk = 256;
    std::atomic<std::size_t> next{0};
    const auto look_up = [&captures, &next] {
        for (std::size_t begin = next.fetch_add(Chunk); begin < captures.size();
             begin = next.fetch_add(Chunk)) {
            const std::size_t end = std::min(captures.size(), begin + Chunk);
            for (std::size_t i = begin; i < end; ++i) {
                captures[i].identity = Identity_Of_Capture(captures[i].file);
            }
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(std::thread::hardware_concurrency(), captures.size() / Chunk);
    std::vector<std::thread> threads;
    try {
        while (threads.size() + 1 < helpers) threads.emplace_back(look_up);
    } catch (const std::system_error&) {
        // Fewer threads look, and this one too.
    }
    look_up();
    for (std::thread& thread : threads) thread.join();
}

std::string Folder_Of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool Is_Under(const std::string& path, std::string_view root) {
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The folders of devices and of the system's view of processes, which hold no files of ours
// (but for the shared memory of /dev/shm, a place for files like any other).
bool Is_System_Folder(const std::string& folder) {
    std::error_code error;
    const std::string normal =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error).string();
    if (Is_Under(normal, "/dev/shm")) return false;
    for (const std::string_view root : {"/dev", "/proc", "/sys"}) {
        if (Is_Under(normal, root)) return true;
    }
    return false;
}

}  // namespace

std::string Rate_File_Name_For_Folder(const std::string& file) {
    if (file == Stdin_Name) return "stdin_out.csv";
    std::string name = std::filesystem::path(file).filename().string();
    if (name.size() > 4) name.resize(name.size() - 4);
    return name + "_out.csv";
}

Output_Targets Plan_Output_Targets(const Cli_Options& options) {
    Output_Targets targets;
    Folder_Keys keys;
    std::vector<Output_Place_Of_Call> outputs;
    if (options.settings.rate_file) {
        std::error_code error;
        const bool into_folder = !options.rate_file_to.empty() &&
                                 std::filesystem::is_directory(options.rate_file_to, error);
        for (const std::string& file : options.files) {
            std::string path;
            if (options.rate_file_to.empty()) {
                if (Is_System_Folder(Folder_Of(file))) {
                    // /dev/stdin, /dev/fd/3, /proc/self/fd/0: a stream, as "-" is.
                    targets.problem =
                        Cli_Text({.cause = Cli_Cause::In_System_Folder, .text = Shown(file)});
                    return targets;
                }
                path = Rate_File_Path(file);
            } else if (into_folder) {
                path =
                    (std::filesystem::path(options.rate_file_to) / Rate_File_Name_For_Folder(file))
                        .string();
            } else {
                path = options.rate_file_to;
            }
            targets.rate_files.push_back(path);
            outputs.push_back({"the rate file \"" + path + "\" of " + Shown(file), path,
                               keys.Key_Of(path), Look_At_Output_Place(path)});
        }
    }
    const std::pair<const char*, const std::string*> named_outputs[] = {
        {"the chart", &options.plot_path},
        {"the duty file", &options.run.measure.duty_file},
        {"the file of rejected transitions", &options.run.measure.rejected_file},
        {"the summary", &options.batch.summary_path},
        {"the JUnit report", &options.batch.junit_path},
    };
    for (const auto& [what, path] : named_outputs) {
        if (path->empty()) continue;
        outputs.push_back({std::string(what) + " \"" + *path + "\"", *path, keys.Key_Of(*path),
                           Look_At_Output_Place(*path)});
    }
    // By name and by the file a name leads to, so that a call of many captures is checked in
    // a time that grows with its size, not with its square.
    std::map<Place_Key, std::size_t> capture_by_name;
    std::map<File_Identity, std::size_t> capture_by_identity;
    std::vector<Capture_Place> captures;
    if (outputs.empty()) return targets;
    // An output that is not there yet is no capture by what it is: while none is there, a
    // batch's thousands of captures need not be looked at before the first is read.
    const bool any_output_exists =
        std::any_of(outputs.begin(), outputs.end(),
                    [](const Output_Place_Of_Call& output) { return output.place.has_identity; });
    for (const std::string& file : options.files) captures.push_back(Capture_Place_Of(file, keys));
    if (any_output_exists) Look_Up_Identities(captures);
    for (std::size_t i = 0; i < captures.size(); ++i) {
        if (captures[i].key) capture_by_name.emplace(*captures[i].key, i);
        if (captures[i].identity) capture_by_identity.emplace(*captures[i].identity, i);
    }
    std::map<Place_Key, std::size_t> output_by_name;
    std::map<File_Identity, std::size_t> output_by_identity;

    using Kind = Output_Place::Kind;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output_Place_Of_Call& output = outputs[i];
        std::optional<std::size_t> capture_index;
        if (const auto named = capture_by_name.find(output.key); named != capture_by_name.end()) {
            capture_index = named->second;
        } else if (output.place.has_identity) {
            if (const auto same = capture_by_identity.find(output.place.identity);
                same != capture_by_identity.end()) {
                capture_index = same->second;
            }
        }
        if (capture_index) {
            const Capture_Place& capture = captures[*capture_index];
            const bool by_link = output.place.kind == Kind::Symbolic_Link;
            const bool own_capture =
                i < targets.rate_files.size() && options.files[i] == capture.file;
            targets.problem = Cli_Text({.cause = Cli_Cause::Output_Is_A_Capture,
                                        .output = output.what,
                                        .other = own_capture ? std::string() : Shown(capture.file),
                                        .by_link = by_link});
            return targets;
        }
        if (output.place.kind != Kind::Nothing && output.place.kind != Kind::Regular_File) {
            targets.problem = Cli_Text({.cause = Cli_Cause::Output_Not_A_File,
                                        .text = Output_Place_Name(output.place.kind),
                                        .output = output.what});
            return targets;
        }
        std::optional<std::size_t> earlier_index;
        if (const auto named = output_by_name.find(output.key); named != output_by_name.end()) {
            earlier_index = named->second;
        } else if (output.place.has_identity) {
            if (const auto same = output_by_identity.find(output.place.identity);
                same != output_by_identity.end()) {
                earlier_index = same->second;
            }
        }
        if (earlier_index) {
            const std::size_t j = *earlier_index;
            const bool both_rate_files =
                j < targets.rate_files.size() && i < targets.rate_files.size();
            targets.problem = Cli_Text({.cause = Cli_Cause::Outputs_One_File,
                                        .output = outputs[j].what,
                                        .other = output.what,
                                        .both_rate_files = both_rate_files});
            return targets;
        }
        output_by_name.emplace(output.key, i);
        if (output.place.has_identity) output_by_identity.emplace(output.place.identity, i);
    }
    return targets;
}

}  // namespace kiravo
