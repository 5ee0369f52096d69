#include "app/qt_dialogs.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QShortcut>

namespace kiravo {

QString Qt_Dialogs::Choose_Capture(QWidget* parent, const QString& filters) {
    // The first filter is selected at every opening, whatever was chosen last time.
    QString selected = filters.section(QStringLiteral(";;"), 0, 0);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filters, &selected);
}

QString Qt_Dialogs::Choose_Image_Path(QWidget* parent) {
    QString selected = QStringLiteral("PNG image (*.png)");
    QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Save chart as image"),
                                                QStringLiteral("chart.png"), selected, &selected);
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    return path;
}

void Qt_Dialogs::Show_Message(QWidget* parent, const QString& text, Message_Kind kind) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Kiravo"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    // Ctrl+C copies the text, so an error can be pasted into a report as it stands.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QShortcut copy(QKeySequence::Copy, &box);
    QObject::connect(&copy, &QShortcut::activated,
                     [&text] { QGuiApplication::clipboard()->setText(text); });
    switch (kind) {
        case Message_Kind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Message_Kind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Message_Kind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
    }
    box.exec();
}

}  // namespace kiravo
