#include "analysis/output/file_names.h"

#include <gtest/gtest.h>

namespace kiravo {
namespace {

TEST(Extract_File_Name, TakesWhatFollowsTheLastSeparator) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\logs\\run1.csv", "run1.csv"},
        {"run1.csv", "run1.csv"},
        {"", ""},
        {"C:\\logs\\", ""},
        {"\\", ""},
        {"/home/ana/logs/run1.csv", "run1.csv"},
        {"C:/logs\\deep/run 2.csv", "run 2.csv"},
        {"/data/m\xC3\xBC"
         "nchen/r\xC3\xA9sultat.csv",
         "r\xC3\xA9sultat.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(Extract_File_Name(c.path), c.name) << c.path;
}

TEST(Rate_File_Path, CutsFourCharactersOfTheNameOnly) {
    const struct {
        const char* capture;
        const char* rate;
    } cases[] = {
        {"C:\\logs\\run1.csv", "C:\\logs\\run1_out.csv"},
        {"/logs/run1.csv", "/logs/run1_out.csv"},
        {"/logs/run1.data", "/logs/run1._out.csv"},
        {"/logs/x_out.csv", "/logs/x_out_out.csv"},
        // A name of four characters or fewer keeps them all and stays in its folder.
        {"/logs/run1", "/logs/run1_out.csv"},
        {"C:\\logs\\ab", "C:\\logs\\ab_out.csv"},
        {"a.cs", "a.cs_out.csv"},
        {"abc", "abc_out.csv"},
        {"/logs/", "/logs/_out.csv"},
        // Characters, not bytes: the cut never splits a UTF-8 sequence.
        {"/logs/mesure.d\xC3\xA4t", "/logs/mesure_out.csv"},
    };
    for (const auto& c : cases) {
        const std::string rate = Rate_File_Path(c.capture);
        EXPECT_EQ(rate, c.rate) << c.capture;
        EXPECT_NE(rate, c.capture);
    }
}

}  // namespace
}  // namespace kiravo
