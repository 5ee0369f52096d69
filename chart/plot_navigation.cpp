#include "chart/plot_navigation.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <qcustomplot.h>

namespace kiravo {

namespace {
constexpr double Zoom_Per_Notch = 0.6;
}

Plot_Navigation::Plot_Navigation(QCustomPlot& plot, Qt::Orientations orientations)
    : QObject(&plot), plot_(plot), orientations_(orientations) {
    plot_.axisRect()->setRangeZoomFactor(Zoom_Per_Notch);
    plot_.axisRect()->setRangeZoom(orientations_);
    plot_.installEventFilter(this);
}

bool Plot_Navigation::eventFilter(QObject* watched, QEvent* event) {
    // Only these two: the plot's own teardown sends events too, when its parts are gone.
    const bool ours = event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress;
    if (!ours || watched != &plot_ || plot_.axisRectCount() == 0) {
        return QObject::eventFilter(watched, event);
    }
    QCPAxisRect* area = plot_.axisRect();
    switch (event->type()) {
        case QEvent::Wheel: {
            // Over the value axis's labels: that axis; over the time axis's: that one.
            const QPointF at = static_cast<QWheelEvent*>(event)->position();
            const QRect inner = area->rect();
            if (at.x() < inner.left() && at.y() >= inner.top() && at.y() <= inner.bottom()) {
                area->setRangeZoom(Qt::Vertical);
            } else if (at.y() > inner.bottom() && at.x() >= inner.left() &&
                       at.x() <= inner.right()) {
                area->setRangeZoom(Qt::Horizontal);
            } else {
                area->setRangeZoom(orientations_);
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            const bool box = press->button() == Qt::LeftButton &&
                             (press->modifiers() & Qt::ControlModifier) != 0;
            plot_.setSelectionRectMode(box ? QCP::srmZoom : QCP::srmNone);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kiravo
