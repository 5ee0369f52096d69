#include "analysis/read/capture_reader.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"

namespace kiravo {
namespace {

using Kind = Analysis_Error::Kind;
using test::Header_Line;
using test::Temp_Folder;

struct Pass_Result {
    std::vector<std::pair<double, double>> samples;
    std::optional<Kind> error;
    std::string message;
};

// The full pass of a run: header, then records until At_End.
Pass_Result Read_Whole_Capture(const std::string& content,
                               std::size_t read_size = Capture_Reader::Default_Read_Size) {
    Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", content);
    Pass_Result result;
    Capture_Reader reader(read_size);
    try {
        reader.Open(path);
        reader.Skip_Header();
        while (!reader.At_End()) {
            const Sample s = reader.Read_Sample();
            result.samples.emplace_back(s.time, s.value);
        }
    } catch (const Analysis_Error& error) {
        result.error = error.kind();
        result.message = error.what();
    }
    return result;
}

const std::string Sixteen = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n";

TEST(Capture_Reader, ReadsFieldsAsTheFileFormatSays) {
    using Samples = std::vector<std::pair<double, double>>;
    const struct {
        const char* name;
        std::string content;
        Samples samples;
    } cases[] = {
        {"one header line", Sixteen + "0.1,2\r\n0.2,3\r\n", {{0.1, 2}, {0.2, 3}}},
        {"header one field a line",
         "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\no\r\np\r\n1,2\r\n",
         {{1, 2}}},
        {"header four lines of four",
         "a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\nm,n,o,p\r\n1,2\r\n",
         {{1, 2}}},
        {"quoted header field holds commas",
         "\"Model, rev 2\",b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n1,2\r\n",
         {{1, 2}}},
        {"fifteen header fields drop the first time",
         "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o\r\n1,2\r\n3,4\r\n5\r\n",
         {{2, 3}, {4, 5}}},
        {"seventeen header fields pair text with the first time",
         "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\r\n1,2\r\n3,4\r\n5\r\n",
         {{0, 1}, {2, 3}, {4, 5}}},
        {"record split over two lines", Sixteen + "1\r\n2\r\n3,4\r\n", {{1, 2}, {3, 4}}},
        {"three numbers on a line", Sixteen + "1,2,3\r\n4\r\n", {{1, 2}, {3, 4}}},
        {"no line end after the last record", Sixteen + "1,2\r\n3,4", {{1, 2}, {3, 4}}},
        {"trailing blank lines and spaces end the pass",
         Sixteen + "1,2\r\n\r\n  \r\n\t\n",
         {{1, 2}}},
        {"blank line between records is an empty field",
         Sixteen + "1,2\r\n\r\n3,4\r\n5\r\n",
         {{1, 2}, {0, 3}, {4, 5}}},
        {"two commas give an empty field", Sixteen + "1,,2,3\r\n", {{1, 0}, {2, 3}}},
        {"text fields read as 0", Sixteen + "1,V\r\nms,2\r\n12V,inf\r\n", {{1, 0}, {0, 2}, {0, 0}}},
        {"exponent and leading period",
         Sixteen + "-5E-1,.5\r\n+1e2,5.\r\n",
         {{-0.5, 0.5}, {100, 5}}},
        {"quoted numbers read as numbers", Sixteen + "\" 1.5 \",\"2\"\r\n", {{1.5, 2}}},
        {"text after a closing quote starts the next field", Sixteen + "\"1\"2\r\n", {{1, 2}}},
        {"lone LF and lone CR end lines", Sixteen + "1,2\n3,4\r5,6\r\n", {{1, 2}, {3, 4}, {5, 6}}},
        {"tabs count as spaces", Sixteen + "\t1 ,\t 2\t\r\n", {{1, 2}}},
        {"NUL and bytes above 127 are text",
         Sixteen + std::string("1,\0\0,\xC3\xA9,2\r\n", 11),
         {{1, 0}, {0, 2}}},
        {"quote that never closes takes the rest",
         Sixteen + "1,2\r\n5,\"3,4\r\n",
         {{1, 2}, {5, 0}}},
    };
    for (const auto& c : cases) {
        const Pass_Result result = Read_Whole_Capture(c.content);
        EXPECT_FALSE(result.error) << c.name << ": " << result.message;
        EXPECT_EQ(result.samples, c.samples) << c.name;
    }
}

TEST(Capture_Reader, FailsWithAClearMessage) {
    const struct {
        const char* name;
        std::string content;
        Kind kind;
        const char* message_part;
    } cases[] = {
        {"empty file", "", Kind::End_Of_Data, "holds only 0 of the 16 header fields"},
        {"header too short", "a,b,c\r\n", Kind::End_Of_Data, "holds only 3 of the 16"},
        {"time without value", Sixteen + "1,2\r\n3\r\n", Kind::End_Of_Data,
         "middle of record 2: its time has no value"},
        {"time beyond range", Sixteen + "1,2\r\n1e400,2\r\n", Kind::Out_Of_Range, "Record 2 of"},
        {"value beyond range", Sixteen + "1,-1e999999999\r\n", Kind::Out_Of_Range,
         "the value \"-1e999999999\" at byte offset 35"},
    };
    for (const auto& c : cases) {
        const Pass_Result result = Read_Whole_Capture(c.content);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(*result.error, c.kind) << c.name;
        EXPECT_NE(result.message.find(c.message_part), std::string::npos)
            << c.name << ": " << result.message;
        EXPECT_NE(result.message.find("capture.csv"), std::string::npos) << result.message;
    }
}

TEST(Capture_Reader, OverLongFieldsStayBounded) {
    const std::string huge_text(3 * Capture_Reader::Max_Field_Length, 'x');
    const std::string huge_number(3 * Capture_Reader::Max_Field_Length, '7');
    const Pass_Result text = Read_Whole_Capture(Sixteen + "1," + huge_text + "\r\n2,3\r\n");
    EXPECT_FALSE(text.error) << text.message;
    EXPECT_EQ(text.samples, (std::vector<std::pair<double, double>>{{1, 0}, {2, 3}}));
    const Pass_Result quoted =
        Read_Whole_Capture("\"" + huge_text + "\"" + Sixteen.substr(1) + "1,2\r\n");
    EXPECT_FALSE(quoted.error) << quoted.message;
    const Pass_Result number = Read_Whole_Capture(Sixteen + "1," + huge_number + "\r\n");
    ASSERT_TRUE(number.error);
    EXPECT_EQ(*number.error, Kind::Out_Of_Range);
    EXPECT_NE(number.message.find("more than 1 MiB long"), std::string::npos);
}

// Every delimiter, CR LF pair and field must read the same wherever the buffer's edge falls.
TEST(Capture_Reader, BufferEdgesChangeNothing) {
    std::string records;
    std::vector<std::pair<double, double>> expected;
    for (int i = 0; i < 40; ++i) {
        const char* const endings[] = {"\r\n", "\n", "\r", " \r\n", ",\r\n\r\n"};
        records += std::to_string(i) + " , " + std::to_string(i * 3) + endings[i % 5];
        expected.emplace_back(i, i * 3);
        // ",\r\n\r\n" leaves two empty fields: one more sample (0, 0), except at the end.
        if (i % 5 == 4 && i != 39) expected.emplace_back(0, 0);
    }
    const Pass_Result reference = Read_Whole_Capture(Sixteen + records);
    ASSERT_FALSE(reference.error) << reference.message;
    ASSERT_EQ(reference.samples, expected);
    // Tiny reads put a buffer edge inside every field, delimiter and CR LF pair.
    for (const std::size_t read_size : {1UL, 2UL, 3UL, 5UL, 7UL, 13UL, 64UL, 100UL}) {
        const Pass_Result pieces = Read_Whole_Capture(Sixteen + records, read_size);
        ASSERT_FALSE(pieces.error) << read_size << ": " << pieces.message;
        ASSERT_EQ(pieces.samples, expected) << "read size " << read_size;
    }
}

TEST(Capture_Reader, OpenFailuresNameThePath) {
    Temp_Folder folder;
    Capture_Reader reader;
    try {
        reader.Open(folder.File("missing.csv"));
        FAIL();
    } catch (const Analysis_Error& error) {
        EXPECT_EQ(error.kind(), Kind::Open_Failed);
        EXPECT_NE(std::string(error.what()).find("missing.csv\": No such file"), std::string::npos)
            << error.what();
    }
    try {
        reader.Open(folder.Path().string());
        FAIL();
    } catch (const Analysis_Error& error) {
        EXPECT_EQ(error.kind(), Kind::Open_Failed);
        EXPECT_NE(std::string(error.what()).find("is a folder"), std::string::npos);
    }
}

}  // namespace
}  // namespace kiravo
