#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/dialogs.h"

namespace kiravo::test {

// Answers the window's dialogs from a script and remembers every box it was asked to show.
class Fake_Dialogs : public Dialogs {
  public:
    struct Message {
        QString text;
        Message_Kind kind;
    };

    QString Choose_Capture(QWidget* parent, const QString& filters, const QString& folder) override;
    Export_Choice Choose_Export(QWidget* parent, const QString& filters, QSize chart_size,
                                const QString& suggested_path) override;
    QString Choose_Recipe(QWidget* parent, bool saving, const QString& suggested_path) override;
    bool Confirm_Import(Import_Dialog& dialog) override;
    void Show_Message(QWidget* parent, const QString& text, Message_Kind kind) override;

    QStringList capture_answers;  // taken from the front; empty text means "cancelled"
    Export_Choice export_answer;  // an empty path means "cancelled"
    QStringList filters_asked;
    QStringList folders_asked;
    QStringList export_filters_asked;
    QStringList export_paths_suggested;
    QList<Message> messages;
    // Called as each box would show, to look at the window behind it.
    std::function<void(const QString& text)> on_message;
    // Plays the user in the import dialog: changes its fields, returns true for Run. Unset:
    // the dialog is cancelled.
    std::function<bool(Import_Dialog&)> import_answer;
    int imports_shown = 0;
    QStringList recipe_answers;  // taken from the front; empty text means "cancelled"
};

}  // namespace kiravo::test
