#pragma once

#include <QString>

class QWidget;

namespace kiravo {

// Every dialog the window shows goes through here, so tests can answer them.
class Dialogs {
  public:
    enum class Message_Kind {
        Plain,        // no icon: the closing message of a run
        Information,  // the About box
        Warning,      // a run that ended on an error
    };

    virtual ~Dialogs() = default;

    // The capture to open, or an empty text when the user cancels. `filters` in Qt's form,
    // the first one selected.
    virtual QString Choose_Capture(QWidget* parent, const QString& filters) = 0;
    // Where to save the chart as PNG, or an empty text when the user cancels.
    virtual QString Choose_Image_Path(QWidget* parent) = 0;
    // A modal box captioned "Kiravo" with an OK button; returns when the user closes it.
    virtual void Show_Message(QWidget* parent, const QString& text, Message_Kind kind) = 0;
};

}  // namespace kiravo
