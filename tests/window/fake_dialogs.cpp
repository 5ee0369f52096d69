#include "fake_dialogs.h"

namespace kiravo::test {

QString Fake_Dialogs::Choose_Capture(QWidget* parent, const QString& filters) {
    (void)parent;
    filters_asked.append(filters);
    return capture_answers.isEmpty() ? QString() : capture_answers.takeFirst();
}

QString Fake_Dialogs::Choose_Image_Path(QWidget* parent) {
    (void)parent;
    return image_answer;
}

void Fake_Dialogs::Show_Message(QWidget* parent, const QString& text, Message_Kind kind) {
    (void)parent;
    messages.append({text, kind});
}

}  // namespace kiravo::test
