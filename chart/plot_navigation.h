#pragma once

#include <QObject>
#include <QPoint>

class QCustomPlot;

namespace kiravo {

// How the user moves about a plot, beside QCustomPlot's own drag and wheel: a wheel notch
// zooms by a large step (2000 s to 3 s in 13 notches), over an axis it zooms that axis alone,
// and a drag with Ctrl held, or with the right button, zooms to the box drawn; a right click
// that does not drag still opens the plot's menu. Lives as a child of the plot.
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
    // A right press, until its release tells a click (the menu) from a drag (a box).
    bool right_held_ = false;
    bool right_dragged_ = false;
    bool menu_given_ = false;
    QPoint right_pressed_at_;
};

}  // namespace kiravo
