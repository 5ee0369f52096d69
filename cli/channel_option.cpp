#include "cli/channel_option.h"

#include <charconv>

#include "analysis/core/message_catalogue.h"

namespace kiravo {

namespace {

constexpr int Most_Channels = 1 << 16;

}  // namespace

QCommandLineOption Channel_Option() {
    return QCommandLineOption(
        "channel", "The channel or waveform of a sound or scope file to read, from 1 (1).", "N");
}

Channel_Choice Read_Channel_Option(const QCommandLineParser& parser,
                                   const QCommandLineOption& option) {
    Channel_Choice choice;
    if (!parser.isSet(option)) return choice;
    const std::string text = parser.value(option).toStdString();
    int channel = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
    if (error != std::errc() || end != text.data() + text.size() || channel < 1 ||
        channel > Most_Channels) {
        choice.problem = Message_Of({.cause = Failure_Cause::Option_Not_Whole,
                                     .name = "--channel",
                                     .field_text = text,
                                     .figures = Figures_Of(1, Most_Channels)});
        return choice;
    }
    choice.channel = channel;
    return choice;
}

}  // namespace kiravo
