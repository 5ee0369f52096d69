#pragma once

#include <string>

#include <QString>

class QCustomPlot;

namespace kiravo {

// Writes the plot to `path` as PNG, SVG or PDF, chosen by the file's extension (any case).
// `width` and `height` are in device-independent pixels, 0 for the plot's own size; `scale`
// multiplies the pixels of a PNG (2: twice as sharp), and is ignored by the vector forms.
// Returns an empty text on success, otherwise a message for the user that names the file.
// Needs a QGuiApplication (the offscreen platform will do); never throws.
std::string Export_Chart(QCustomPlot& plot, const QString& path, int width, int height,
                         double scale);

// The file dialog's filter list for the three forms, PNG first.
QString Export_Filters();

}  // namespace kiravo
