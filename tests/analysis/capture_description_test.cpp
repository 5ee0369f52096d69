// What a capture's header says before it is read: each format's facts as its source gives
// them, per channel, with the names the file keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/capture_description.h"
#include "support/binary_captures.h"
#include "support/capture_fixture.h"

namespace kiravo {
namespace {

using test::Temp_Folder;

struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    const char* format_name;
    int channels;
    std::vector<std::string> labels;  // as a list shows them
    std::uint64_t samples;  // 0: the header does not say (a sigrok session's come in chunks)
};

std::vector<std::vector<double>> Two_Channels() {
    return {{0, 100, -100, 200}, {5, 6, 7, 8}};
}

TEST(Capture_Description, EachFormatTellsItsChannelsAndTheirFacts) {
    test::Isf_Spec short_names;
    short_names.short_names = true;
    test::Wav_Spec extensible;
    extensible.extensible = true;
    extensible.rate = 48000;
    test::Siglent_Spec siglent;
    siglent.on = {false, true, false, true};
    const std::vector<Case> cases = {
        {"stereo WAV",
         "two.wav",
         test::Wav_Bytes(Two_Channels(), {}),
         "wav",
         2,
         {"left", "right"},
         4},
        {"three-channel extensible WAV",
         "three.wav",
         test::Wav_Bytes({{1, 2}, {3, 4}, {5, 6}}, extensible),
         "wav",
         3,
         {"Channel 1", "Channel 2", "Channel 3"},
         2},
        {"LeCroy TRC",
         "scope.trc",
         test::Trc_Bytes({1, 2, 3, 4, 5}, {}),
         "lecroy-trc",
         1,
         {"C1"},
         5},
        {"Tektronix ISF",
         "scope.isf",
         test::Isf_Bytes({1, 2, 3}, {}),
         "tektronix-isf",
         1,
         {"Ch1, DC coupling; 100.0mV/div"},
         3},
        {"Tektronix ISF, short names",
         "short.isf",
         test::Isf_Bytes({1, 2, 3}, short_names),
         "tektronix-isf",
         1,
         {"Ch1, DC coupling; 100.0mV/div"},
         3},
        {"Keysight BIN of three waveforms",
         "scope.bin",
         test::Bin_Bytes({{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}}),
         "keysight-bin",
         3,
         {"1", "1", "1"},
         3},
        {"Siglent BIN with C2 and C4 on",
         "siglent.bin",
         test::Siglent_Bytes({{120, 130, 140}, {100, 110, 120}}, siglent),
         "siglent-bin",
         2,
         {"C2", "C4"},
         3},
        {"sigrok session",
         "session.sr",
         test::Sr_Bytes({{1, 2, 3}, {4, 5, 6}}, {}),
         "sigrok-sr",
         2,
         {"A0", "A1"},
         0},
    };
    Temp_Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Capture_Description description = Describe_Capture(folder.Write(c.name, c.bytes));
        EXPECT_EQ(description.format_name, c.format_name);
        EXPECT_FALSE(description.format_words.empty());
        ASSERT_EQ(description.channel_count, c.channels);
        ASSERT_EQ(description.channels.size(), static_cast<std::size_t>(c.channels));
        for (int channel = 1; channel <= c.channels; ++channel) {
            const Source_Info& info =
                description.channels[static_cast<std::size_t>(channel - 1)].info;
            EXPECT_EQ(Channel_Label(description, channel),
                      c.labels[static_cast<std::size_t>(channel - 1)]);
            // Each channel's facts are its own source's.
            EXPECT_EQ(info.channel, channel);
            EXPECT_EQ(info.format, c.format_name);
            EXPECT_EQ(info.samples_known, c.samples > 0);
            if (c.samples > 0) {
                EXPECT_EQ(info.samples, c.samples);
            }
        }
    }
}

TEST(Capture_Description, WaveformsOfOneFileKeepTheirOwnLengthAndTiming) {
    Temp_Folder folder;
    test::Bin_Waveform first{{1, 2, 3}, 1e-6, -1e-3};
    test::Bin_Waveform second{{4, 5, 6, 7, 8}, 2e-6, 5e-4};
    const Capture_Description description =
        Describe_Capture(folder.Write("two.bin", test::Bin_Bytes({first, second})));
    ASSERT_EQ(description.channels.size(), 2U);
    EXPECT_EQ(description.channels[0].info.samples, 3U);
    EXPECT_EQ(description.channels[1].info.samples, 5U);
    EXPECT_EQ(description.channels[0].info.interval, 1e-6);
    EXPECT_EQ(description.channels[1].info.interval, 2e-6);
    EXPECT_EQ(description.channels[1].info.first_time, 5e-4);
}

TEST(Capture_Description, TextHasNoChannelsAndBadHeadersNameTheFile) {
    Temp_Folder folder;
    const Capture_Description text =
        Describe_Capture(folder.Write("plain.csv", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n0,1\r\n"));
    EXPECT_EQ(text.format_name, "csv");
    EXPECT_EQ(text.channel_count, 0);
    EXPECT_TRUE(text.channels.empty());
    const std::string wav = test::Wav_Bytes(Two_Channels(), {});
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"cut.wav", wav.substr(0, 30)},  // the fmt chunk cut short
        {"wav_named.trc", wav},          // its name says another format
        {"cut.bin", test::Bin_Bytes({{{1, 2, 3}}}).substr(0, 60)},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        const std::string path = folder.Write(name, bytes);
        try {
            Describe_Capture(path);
            ADD_FAILURE() << "no error";
        } catch (const Analysis_Error& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(Describe_Capture((folder.Path() / "missing.wav").string()), Analysis_Error);
}

}  // namespace
}  // namespace kiravo
