#pragma once

#include <cstddef>

// The one entry of the chart module that kiravo-cli loads for --plot only, so that the rest of
// the program needs neither Qt Widgets nor a display. Draws `count` scaled rates (those of
// transitions 2, 3, ...) with the window's rate chart and writes it to `path` (.png, .svg or
// .pdf) at `width` by `height` pixels, on Qt's offscreen platform. `complete` is false for a
// run that ended early: its points so far are drawn. Returns 0, or 1 with a message for the
// user in `message`.
extern "C" int Kiravo_Plot_Rates(const char* path, const double* scaled_rates, std::size_t count,
                                 bool complete, int width, int height, char* message,
                                 std::size_t message_size);

inline constexpr const char* Plot_Entry_Name = "Kiravo_Plot_Rates";
using Plot_Rates_Function = int (*)(const char*, const double*, std::size_t, bool, int, int, char*,
                                    std::size_t);
