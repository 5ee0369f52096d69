#pragma once

#include <QObject>

class QCustomPlot;
class QWidget;

namespace kiravo {

// A, B and Esc pressed over one of `window`'s plots go to that plot, wherever the focus is
// (they place and clear its cursors), unless a menu, popup or dialog is in use. Watches every
// key of the application; `window` and the plots must outlive it.
class Plot_Keys : public QObject {
    Q_OBJECT

  public:
    Plot_Keys(QWidget& window, QCustomPlot& chart, QCustomPlot& signal, QObject* parent = nullptr);
    ~Plot_Keys() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    QCustomPlot& chart_;
    QCustomPlot& signal_;
};

}  // namespace kiravo
