#pragma once

#include <QString>

#include "analysis/read/layout.h"

namespace kiravo {

// The capture the window runs: the last one opened, and how it is read.
struct Current_Capture {
    QString file;  // empty before the first run
    Layout layout = Capture_Layout();
    int channel = 0;  // of a binary capture, from 1; 0 for none chosen
};

}  // namespace kiravo
