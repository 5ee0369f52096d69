#include "app/plot_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

#include <qcustomplot.h>

namespace kiravo {

Plot_Keys::Plot_Keys(QWidget& window, QCustomPlot& chart, QCustomPlot& signal, QObject* parent)
    : QObject(parent), window_(window), chart_(chart), signal_(signal) {
    // Keys are looked at before the focused widget gets them.
    qApp->installEventFilter(this);
}

Plot_Keys::~Plot_Keys() {
    qApp->removeEventFilter(this);
}

bool Plot_Keys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool cursor_key =
        key->key() == Qt::Key_A || key->key() == Qt::Key_B || key->key() == Qt::Key_Escape;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!cursor_key || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        widget == nullptr || widget->window() != &window_ ||
        // The menu bar in keyboard use keeps its keys (Esc leaves it).
        qobject_cast<QMenuBar*>(widget) != nullptr ||
        QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr) {
        return false;
    }
    QCustomPlot* under_mouse = nullptr;
    for (QCustomPlot* plot : {&chart_, &signal_}) {
        if (plot->isVisible() && plot->rect().contains(plot->mapFromGlobal(QCursor::pos()))) {
            under_mouse = plot;
        }
    }
    if (under_mouse == nullptr) return false;
    // The plot takes the key: a field with the focus must not see it (it would type "a").
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (watched == under_mouse) return false;  // its own key handling places the cursor
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(under_mouse, &copy);
    return true;
}

}  // namespace kiravo
