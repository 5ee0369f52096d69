#include "analysis/output/line_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"

namespace kiravo {
namespace {

using test::Read_File;
using test::Temp_Folder;

std::size_t Entries_In(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// The new lines take the old file's place only when the file is closed, and whole.
TEST(Line_File, ReplacesTheOldFileWhenClosed) {
    Temp_Folder folder;
    const std::string path = folder.Write("duty.csv", std::string(100000, 'o') + "\n");
    std::string expected;
    {
        Line_File file;
        file.Create("duty file", path);
        for (int i = 0; i < 20000; ++i) {
            const std::string line = std::to_string(i) + ",0.5\n";
            file.Write_Line(line);
            expected += line;
        }
        EXPECT_EQ(Read_File(path).size(), 100001u) << "the old file is kept while writing";
        file.Close();
    }
    EXPECT_EQ(Read_File(path), expected);
    EXPECT_EQ(Entries_In(folder.Path()), 1u);
}

// A run killed while writing leaves the old file, or none, and nothing of its own.
TEST(Line_File, KilledRunLeavesTheOldFile) {
    for (const bool old_file : {true, false}) {
        SCOPED_TRACE(old_file ? "an old file" : "no old file");
        Temp_Folder folder;
        const std::string path =
            old_file ? folder.Write("rejected.csv", "1,holdoff\n") : folder.File("rejected.csv");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Line_File file;
            file.Create("rejected-transitions file", path);
            for (int i = 0; i < 50000; ++i) file.Write_Line(std::to_string(i) + ",max-rate\n");
            std::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(old_file ? Read_File(path) : std::string(), old_file ? "1,holdoff\n" : "");
        EXPECT_EQ(std::filesystem::exists(path), old_file);
        EXPECT_EQ(Entries_In(folder.Path()), old_file ? 1u : 0u);
    }
}

// A full disk leaves the whole lines written, as many as the message says, in the target's
// place; so does a run that fails elsewhere after some lines.
TEST(Line_File, FullDiskOrAnErrorKeepsTheWholeLines) {
    Temp_Folder folder;
    const std::string path = folder.Write("duty.csv", "old\n");
    const std::string message_path = folder.File("message.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Line_File file;
        file.Create("duty file", path);
        try {
            for (int i = 0; i < 100000; ++i) file.Write_Line(std::to_string(i) + ",0.25,0.5\n");
            file.Close();
        } catch (const Analysis_Error& error) {
            std::ofstream(message_path) << error.what();
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no error on a full disk";
    const std::string content = Read_File(path);
    ASSERT_GT(content.size(), 1000u);
    EXPECT_LE(content.size(), 100000u);
    EXPECT_EQ(content.back(), '\n');
    const auto lines = std::count(content.begin(), content.end(), '\n');
    EXPECT_EQ(content.substr(content.rfind('\n', content.size() - 2) + 1),
              std::to_string(lines - 1) + ",0.25,0.5\n");
    EXPECT_EQ(Read_File(message_path), "The duty file \"" + path +
                                           "\" cannot be written: File too large. Its first " +
                                           std::to_string(lines) + " lines are complete.");
    EXPECT_EQ(Entries_In(folder.Path()), 2u);

    {
        Line_File file;
        file.Create("duty file", path);
        file.Write_Line("1,2\n");
        file.Write_Line("3,4\n");
        file.Close_After_Error();
    }
    EXPECT_EQ(Read_File(path), "1,2\n3,4\n");
}

// What may not be written over is refused before anything is written, and left as it was.
TEST(Line_File, RefusesWhatIsNotAFileOfItsOwn) {
    Temp_Folder folder;
    const std::string capture = folder.Write("x.csv", "capture\n");
    struct stat info {};
    ASSERT_EQ(::stat(capture.c_str(), &info), 0);
    const File_Identity identity{static_cast<std::uint64_t>(info.st_dev),
                                 static_cast<std::uint64_t>(info.st_ino)};
    std::filesystem::create_symlink("x.csv", folder.File("link.csv"));
    std::filesystem::create_symlink("elsewhere.csv", folder.File("dangling.csv"));
    ASSERT_EQ(::mkfifo(folder.File("fifo.csv").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {capture, "is the capture file itself"},
        {folder.File("link.csv"), "is the capture file itself"},
        {folder.File("dangling.csv"), "is a symbolic link"},
        {folder.File("fifo.csv"), "is a FIFO (named pipe)"},
        {"/dev/null", "is a device"},
        {folder.Path().string(), "cannot be created: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Line_File file;
        try {
            file.Create("duty file", c.path, identity);
            ADD_FAILURE() << "not refused";
        } catch (const Analysis_Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(Read_File(capture), "capture\n");
    EXPECT_EQ(Entries_In(folder.Path()), 4u);
}

}  // namespace
}  // namespace kiravo
