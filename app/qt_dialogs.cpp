#include "app/qt_dialogs.h"

#include "app/import_dialog.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>

namespace kiravo {

QString Qt_Dialogs::Choose_Capture(QWidget* parent, const QString& filters, const QString& folder) {
    // The first filter is selected at every opening, whatever was chosen last time.
    QString selected = filters.section(QStringLiteral(";;"), 0, 0);
    return QFileDialog::getOpenFileName(parent, QString(), folder, filters, &selected);
}

QString Qt_Dialogs::Choose_Recipe(QWidget* parent, bool saving, const QString& suggested_path) {
    const QString filters = QObject::tr("Kiravo recipes (*.json);;All Files(*.*)");
    if (!saving) {
        return QFileDialog::getOpenFileName(parent, QObject::tr("Open recipe"), suggested_path,
                                            filters);
    }
    QString path =
        QFileDialog::getSaveFileName(parent, QObject::tr("Save recipe"), suggested_path, filters);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
    return path;
}

Dialogs::Export_Choice Qt_Dialogs::Choose_Export(QWidget* parent, const QString& filters,
                                                 QSize chart_size, const QString& suggested_path) {
    Export_Choice choice;
    choice.size = chart_size;
    QString selected = filters.section(QStringLiteral(";;"), 0, 0);
    QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Save chart as"),
                                                suggested_path, filters, &selected);
    if (path.isEmpty()) return choice;
    // A name typed without an extension takes the one of the chosen filter; a typed
    // extension is the user's choice and stays.
    if (QFileInfo(path).suffix().isEmpty()) {
        const auto match = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(selected);
        if (match.hasMatch()) path += QLatin1Char('.') + match.captured(1);
    }
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        QDialog dialog(parent);
        dialog.setWindowTitle(QObject::tr("PNG size"));
        auto* form = new QFormLayout(&dialog);
        auto* width = new QSpinBox(&dialog);
        auto* height = new QSpinBox(&dialog);
        for (QSpinBox* box : {width, height}) box->setRange(16, 20000);
        width->setValue(chart_size.width());
        height->setValue(chart_size.height());
        auto* scale = new QDoubleSpinBox(&dialog);
        scale->setRange(0.25, 8.0);
        scale->setSingleStep(0.5);
        scale->setValue(1.0);
        form->addRow(QObject::tr("&Width (pixels):"), width);
        form->addRow(QObject::tr("&Height (pixels):"), height);
        form->addRow(QObject::tr("&Scale:"), scale);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        if (dialog.exec() != QDialog::Accepted) return choice;
        choice.size = QSize(width->value(), height->value());
        choice.scale = scale->value();
    }
    choice.path = path;
    return choice;
}

bool Qt_Dialogs::Confirm_Import(Import_Dialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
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
