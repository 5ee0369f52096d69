#include "analysis/output/rate_file.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"

namespace kiravo {
namespace {

using test::Read_File;
using test::Temp_Folder;

TEST(Rate_File, WritesShortestNumbersWithCrLf) {
    Temp_Folder folder;
    const std::string path = folder.Write("run_out.csv", "old content that must go\r\n");
    Rate_File file;
    file.Create(path);
    file.Write_Record({0.35, 4.2, 4.0});
    file.Write_Record({-1e-7, -0.0, -2.5e300});
    file.Write_Record({0.1 + 0.2, 5, 1.0 / 3.0});
    file.Close();
    EXPECT_EQ(Read_File(path),
              "0.35,4.2,4\r\n"
              "-1e-07,-0,-2.5e+300\r\n"
              "0.30000000000000004,5,0.3333333333333333\r\n");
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

// A disk that fills up mid-run must leave only whole lines behind.
TEST(Rate_File, FullDiskKeepsOnlyCompleteLines) {
    Temp_Folder folder;
    const std::string path = folder.File("full_out.csv");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Rate_File file;
        file.Create(path);
        try {
            for (int i = 0; i < 100000; ++i) file.Write_Record({i * 0.001, 5.0, 1.0 / 3.0});
            file.Close();
        } catch (const Analysis_Error& error) {
            const bool named =
                std::string(error.what()).find("lines are complete") != std::string::npos;
            ::_exit(named ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: no error on a full disk; 2: unclear message";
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
}

}  // namespace
}  // namespace kiravo
