#include "analysis/output/rate_file.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"
#include "support/sanitizers.h"

namespace kiravo {
namespace {

using test::Read_File;
using test::Temp_Folder;

// Runs `body` in a child process, which ends by _exit (1 if the body returns); gives its exit
// status, or -1 when it did not exit. Limits set in the child stay there.
template <typename Body>
int Exit_Status_Of_Child(Body body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        body();
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* Writing_Name(Rate_File::Writing writing) {
    return writing == Rate_File::Writing::In_Background ? "InBackground" : "OnCallerThread";
}

}  // namespace

// Found by the test framework for the tests' names in ctest.
void PrintTo(Rate_File::Writing writing, std::ostream* out) {
    *out << Writing_Name(writing);
}

namespace {

// Both ways of writing: on the caller's thread (a run on one thread) and beside it.
class Rate_File_Writing : public ::testing::TestWithParam<Rate_File::Writing> {};

INSTANTIATE_TEST_SUITE_P(Rate_File, Rate_File_Writing,
                         ::testing::Values(Rate_File::Writing::On_Caller_Thread,
                                           Rate_File::Writing::In_Background),
                         [](const ::testing::TestParamInfo<Rate_File::Writing>& writing) {
                             return std::string(Writing_Name(writing.param));
                         });

TEST_P(Rate_File_Writing, WritesShortestNumbersWithCrLf) {
    Temp_Folder folder;
    const std::string path =
        folder.Write("run_out.csv", std::string(200000, 'x') + "old content that must go\r\n");
    Rate_File file;
    file.Create(path, GetParam());
    file.Write_Record({0.35, 4.2, 4.0});
    file.Write_Record({-1e-7, -0.0, -2.5e300});
    file.Write_Record({0.1 + 0.2, 5, 1.0 / 3.0});
    file.Close();
    EXPECT_EQ(Read_File(path),
              "0.35,4.2,4\r\n"
              "-1e-07,-0,-2.5e+300\r\n"
              "0.30000000000000004,5,0.3333333333333333\r\n");
}

// Nothing of an earlier rate file may outlive a run, whatever the run writes and however it
// ends: no file, one byte, or many lines before; no line, one or thousands after; closed, or
// released after an error elsewhere.
TEST_P(Rate_File_Writing, LeavesNothingOfAnEarlierFile) {
    const std::vector<std::string> earlier = {"", "7", std::string(300000, '9') + "\r\n"};
    for (const std::string& old : earlier) {
        for (const int records : {0, 1, 5000}) {
            for (const bool closed : {true, false}) {
                SCOPED_TRACE("earlier file of " + std::to_string(old.size()) + " bytes, " +
                             std::to_string(records) + " records, " +
                             (closed ? "closed" : "released after an error"));
                Temp_Folder folder;
                const std::string path =
                    old.empty() ? folder.File("run_out.csv") : folder.Write("run_out.csv", old);
                std::string expected;
                {
                    Rate_File file;
                    file.Create(path, GetParam());
                    for (int i = 0; i < records; ++i) {
                        file.Write_Record({i + 1.0, 0.5, 2.0});
                        expected += std::to_string(i + 1) + ",0.5,2\r\n";
                    }
                    closed ? file.Close() : file.Close_After_Error();
                }
                EXPECT_EQ(Read_File(path), expected);
            }
        }
    }
}

TEST(Rate_File, CannotCreateNamesThePath) {
    Temp_Folder folder;
    Rate_File file;
    try {
        file.Create(folder.Path().string());  // a folder of that name
        FAIL();
    } catch (const Analysis_Error& error) {
        EXPECT_EQ(error.kind(), Analysis_Error::Kind::Rate_File_Failed);
        EXPECT_NE(std::string(error.what()).find("Cannot create the rate file"), std::string::npos);
    }
}

// A disk that fills up mid-run must leave only whole lines behind, as many as the message says.
TEST_P(Rate_File_Writing, FullDiskKeepsOnlyCompleteLines) {
    Temp_Folder folder;
    const std::string path = folder.File("full_out.csv");
    const std::string message_path = folder.File("message.txt");
    const int status = Exit_Status_Of_Child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Rate_File file;
        file.Create(path, GetParam());
        try {
            // Line i is of transition i + 2, found at record 10 i + 7.
            for (int i = 0; i < 100000; ++i) {
                file.Write_Record({i * 0.001, 5.0, 1.0 / 3.0}, {10 * i + 7, i + 2});
            }
            file.Close();
        } catch (const Analysis_Error& error) {
            // The message goes to the parent through a file small enough for the limit.
            std::ofstream(message_path) << error.records_before() << ' '
                                        << error.transitions_before() << ' ' << error.what();
            ::_exit(0);
        }
    });
    ASSERT_EQ(status, 0) << "no error on a full disk";
    const std::string content = Read_File(path);
    ASSERT_FALSE(content.empty());
    EXPECT_LE(content.size(), 100000u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    // Every line is one of ours, whole.
    std::size_t start = 0;
    int line = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string text = content.substr(start, end - start);
        ASSERT_NE(text.find(",5,0.3333333333333333"), std::string::npos) << text;
        start = end + 2;
        ++line;
    }
    EXPECT_GT(line, 1000);
    const std::string message = Read_File(message_path);
    EXPECT_NE(message.find("Its first " + std::to_string(line) + " lines are complete."),
              std::string::npos)
        << message;
    // How far the run got is told by the first line lost, however late the loss was seen.
    EXPECT_EQ(message.substr(0, message.find(' ', message.find(' ') + 1)),
              std::to_string(10 * line + 7) + " " + std::to_string(line + 1))
        << message;
}

// The lines of a run that is killed never reach the target: the old file stays whole, and no
// file of the run's own is left beside it.
TEST_P(Rate_File_Writing, KilledRunLeavesTheOldFile) {
    for (const bool old_file : {true, false}) {
        SCOPED_TRACE(old_file ? "an old file" : "no old file");
        Temp_Folder folder;
        const std::string old = "7,8,9\r\n";
        const std::string path =
            old_file ? folder.Write("run_out.csv", old) : folder.File("run_out.csv");
        const int status = Exit_Status_Of_Child([&] {
            Rate_File file;
            file.Create(path, GetParam());
            // Enough for several writes of the new file to reach the system.
            for (int i = 0; i < 20000; ++i) file.Write_Record({i * 0.5, 1.0, 2.0});
            if (GetParam() == Rate_File::Writing::In_Background) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::raise(SIGKILL);
        });
        EXPECT_EQ(status, -1);
        if (old_file) {
            EXPECT_EQ(Read_File(path), old);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  old_file ? 1 : 0);
    }
}

// Two runs that write one target at once leave the whole file of one of them, never a mix.
TEST_P(Rate_File_Writing, TwoWritersAtOnceLeaveOneWholeFile) {
    Temp_Folder folder;
    const std::string path = folder.Write("run_out.csv", "old\r\n");
    const auto lines_of = [](int writer) {
        std::string lines;
        for (int i = 0; i < 30000; ++i) {
            lines += std::to_string(i) + "," + std::to_string(writer) + ",2\r\n";
        }
        return lines;
    };
    const std::string first = lines_of(1);
    const std::string second = lines_of(2);
    for (int attempt = 0; attempt < 50; ++attempt) {
        pid_t writers[2] = {};
        for (int writer = 1; writer <= 2; ++writer) {
            writers[writer - 1] = ::fork();
            ASSERT_GE(writers[writer - 1], 0);
            if (writers[writer - 1] == 0) {
                Rate_File file;
                file.Create(path, GetParam());
                for (int i = 0; i < 30000; ++i) file.Write_Record({i * 1.0, writer * 1.0, 2.0});
                file.Close();
                ::_exit(0);
            }
        }
        for (const pid_t writer : writers) {
            int status = 0;
            ::waitpid(writer, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string content = Read_File(path);
        ASSERT_TRUE(content == first || content == second)
            << "attempt " << attempt << ": " << content.size() << " bytes, a mix of both";
    }
}

#ifndef KIRAVO_TEST_SANITIZED
// The address space a process has now, from /proc/self/status.
rlim_t Address_Space_In_Use() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            rlim_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}
#endif

// Where no thread can be made (here: no room for its stack), the lines are written in turn,
// and an old rate file is still emptied.
TEST(Rate_File, WithoutAThreadOfItsOwnWritesInTurn) {
#ifdef KIRAVO_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's own mappings do not fit a limit on the address space";
#else
    Temp_Folder folder;
    const std::string path = folder.Write("run_out.csv", std::string(100000, 'x'));
    const int status = Exit_Status_Of_Child([&] {
        const rlim_t room = Address_Space_In_Use() + (rlim_t{4} << 20);
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        // Threads that hold every stack the C library keeps for reuse (earlier tests of this
        // process made threads), so that the next thread needs a new stack, which cannot be had.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::vector<std::thread> holders;
        try {
            while (holders.size() < 256) {
                holders.emplace_back([&] {
                    std::unique_lock lock(mutex);
                    released.wait(lock, [&] { return release; });
                });
            }
        } catch (const std::system_error&) {
        }
        int result = holders.size() < 256 ? 0 : 3;  // 3: the limit left room for threads
        if (result == 0) {
            try {
                Rate_File file;
                file.Create(path, Rate_File::Writing::In_Background);
                file.Write_Record({0.5, 4.5, 2.0});
                file.Write_Record({1.0, 5.0, 0.5});
                file.Close();
            } catch (...) {
                result = 2;
            }
        }
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        for (std::thread& holder : holders) holder.join();
        ::_exit(result);
    });
    ASSERT_NE(status, 3) << "the limit did not keep a thread from being made";
    ASSERT_EQ(status, 0) << "the rate file failed without a thread of its own";
    EXPECT_EQ(Read_File(path), "0.5,4.5,2\r\n1,5,0.5\r\n");
#endif
}

}  // namespace
}  // namespace kiravo
