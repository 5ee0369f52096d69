#include "fake_dialogs.h"

namespace kiravo::test {

QString Fake_Dialogs::Choose_Capture(QWidget* parent, const QString& filters,
                                     const QString& folder) {
    (void)parent;
    filters_asked.append(filters);
    folders_asked.append(folder);
    return capture_answers.isEmpty() ? QString() : capture_answers.takeFirst();
}

Dialogs::Export_Choice Fake_Dialogs::Choose_Export(QWidget* parent, const QString& filters,
                                                   QSize chart_size,
                                                   const QString& suggested_path) {
    (void)parent;
    export_paths_suggested.append(suggested_path);
    export_filters_asked.append(filters);
    Export_Choice answer = export_answer;
    if (!answer.size.isValid()) answer.size = chart_size;
    return answer;
}

QString Fake_Dialogs::Choose_Recipe(QWidget* parent, bool saving, const QString& suggested_path) {
    (void)parent;
    (void)saving;
    (void)suggested_path;
    return recipe_answers.isEmpty() ? QString() : recipe_answers.takeFirst();
}

bool Fake_Dialogs::Confirm_Import(Import_Dialog& dialog) {
    ++imports_shown;
    return import_answer ? import_answer(dialog) : false;
}

void Fake_Dialogs::Show_Message(QWidget* parent, const QString& text, Message_Kind kind) {
    (void)parent;
    messages.append({text, kind});
    if (on_message) on_message(text);
}

}  // namespace kiravo::test
