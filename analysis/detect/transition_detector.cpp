#include "analysis/detect/transition_detector.h"

namespace kiravo {

Transition_Detector::Transition_Detector(Thresholds thresholds, Edge_Polarity polarity)
    : thresholds_(thresholds), polarity_(polarity) {}

}  // namespace kiravo
