#include "chart/plot_navigation.h"

#include <QApplication>
#include <QContextMenuEvent>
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
    // Only these: the plot's own teardown sends events too, when its parts are gone.
    const bool ours = event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress ||
                      event->type() == QEvent::MouseMove ||
                      event->type() == QEvent::MouseButtonRelease ||
                      event->type() == QEvent::ContextMenu;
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
            const bool right = press->button() == Qt::RightButton;
            const bool box = right || (press->button() == Qt::LeftButton &&
                                       (press->modifiers() & Qt::ControlModifier) != 0);
            plot_.setSelectionRectMode(box ? QCP::srmZoom : QCP::srmNone);
            right_held_ = right;
            right_dragged_ = false;
            menu_given_ = false;
            right_pressed_at_ = press->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (right_held_ && (move->position().toPoint() - right_pressed_at_).manhattanLength() >=
                                   QApplication::startDragDistance()) {
                right_dragged_ = true;
            }
            break;
        }
        case QEvent::ContextMenu:
            // The menu that a right press asks for waits for the release: a drag draws a box.
            // Where the platform asks for it after the release, it has been given already.
            if ((right_held_ || menu_given_) &&
                static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
                menu_given_ = false;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            const auto* release = static_cast<QMouseEvent*>(event);
            if (!right_held_ || release->button() != Qt::RightButton) break;
            right_held_ = false;
            if (right_dragged_) break;  // the plot zooms to the box
            // A click: no box, the menu as a right click gives it.
            if (plot_.selectionRect() != nullptr) plot_.selectionRect()->cancel();
            plot_.setSelectionRectMode(QCP::srmNone);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, release->position().toPoint(),
                                   release->globalPosition().toPoint(), release->modifiers());
            QApplication::sendEvent(&plot_, &menu);
            menu_given_ = true;
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kiravo
