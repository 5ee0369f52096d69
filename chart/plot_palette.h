#pragma once

class QCustomPlot;
class QPalette;

namespace kiravo {

// Colours a plot from the widget palette, so a dark theme gives a dark chart with light text
// instead of a white box. The series keep their own colours, chosen to read on both.
void Apply_Palette(QCustomPlot& plot, const QPalette& palette);

// True when the palette's background is darker than its text.
bool Is_Dark(const QPalette& palette);

}  // namespace kiravo
