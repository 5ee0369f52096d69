#include <QApplication>
#include <QScreen>

#include "app/form1.h"
#include "app/qt_dialogs.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // No display name: Qt would append it to every window title, and the title is the
    // capture's name alone.
    QApplication::setApplicationName(QStringLiteral("kiravo"));
    kiravo::Qt_Dialogs dialogs;
    kiravo::Form1 window(dialogs);
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
