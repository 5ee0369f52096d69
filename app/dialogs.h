#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace kiravo {

class Import_Dialog;

// Every dialog the window shows goes through here, so tests can answer them.
class Dialogs {
  public:
    enum class Message_Kind {
        Plain,        // no icon: the closing message of a run
        Information,  // the About box
        Warning,      // a run that ended on an error, a file that does not look like a capture
    };

    // Where and how to save the chart.
    struct Export_Choice {
        QString path;  // empty: cancelled
        QSize size;    // pixels, of a PNG; the vector forms take the chart's size
        double scale = 1.0;
    };

    virtual ~Dialogs() = default;

    // The capture to open, or an empty text when the user cancels. `filters` in Qt's form,
    // the first one selected; `folder` where the dialog starts (empty: the toolkit's choice).
    virtual QString Choose_Capture(QWidget* parent, const QString& filters,
                                   const QString& folder) = 0;
    // Where to save the chart, as PNG, SVG or PDF by the name's extension, starting from
    // `suggested_path`; a PNG also gets a size (starting from `chart_size`) and a scale.
    virtual Export_Choice Choose_Export(QWidget* parent, const QString& filters, QSize chart_size,
                                        const QString& suggested_path) = 0;
    // A recipe to open (`saving` false) or the name to save one as, starting from
    // `suggested_path`; an empty text when the user cancels.
    virtual QString Choose_Recipe(QWidget* parent, bool saving, const QString& suggested_path) = 0;
    // Shows the import dialog, modal; true when the user chose Run.
    virtual bool Confirm_Import(Import_Dialog& dialog) = 0;
    // A modal box captioned "Kiravo" with an OK button; returns when the user closes it.
    virtual void Show_Message(QWidget* parent, const QString& text, Message_Kind kind) = 0;
};

}  // namespace kiravo
