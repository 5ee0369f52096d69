#pragma once

#include <QObject>

class QCustomPlot;

namespace kiravo {

// How the user moves about a plot, beside QCustomPlot's own drag and wheel: a wheel notch
// zooms by a large step (2000 s to 3 s in 13 notches), over an axis it zooms that axis alone,
// and a drag with Ctrl held zooms to the box drawn. Lives as a child of the plot.
class Plot_Navigation : public QObject {
    Q_OBJECT

  public:
    // `orientations` are the plot's own: what a wheel over the plot's area zooms.
    Plot_Navigation(QCustomPlot& plot, Qt::Orientations orientations);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCustomPlot& plot_;
    Qt::Orientations orientations_;
};

}  // namespace kiravo
