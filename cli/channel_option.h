#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>
#include <string>

namespace kiravo {

// --channel N: which channel or waveform of a binary capture is read (a sound file's channel,
// a scope file's waveform), from 1.
QCommandLineOption Channel_Option();

// The channel asked for (0 when the option is not given), or the reason it is bad usage.
struct Channel_Choice {
    int channel = 0;
    std::optional<std::string> problem;
};
Channel_Choice Read_Channel_Option(const QCommandLineParser& parser,
                                   const QCommandLineOption& option);

}  // namespace kiravo
