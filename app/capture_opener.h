#pragma once

#include <functional>
#include <string>

#include <QCoreApplication>
#include <QString>

#include "analysis/read/layout.h"

class QWidget;

namespace kiravo {

struct Current_Capture;
class Dialogs;
struct Window_Settings;

// Where a capture the user names goes before it is run: straight to the run when it is in the
// capture's own layout (or cannot be looked at first: the run then says what is wrong), to the
// import dialog when its start is plainly another layout, to the channel choice when it is a
// binary capture. The import dialog's layout is kept in `kept` for the next import. `parent`,
// `dialogs`, `kept` and `capture` must outlive it.
class Capture_Opener {
    Q_DECLARE_TR_FUNCTIONS(Capture_Opener)

  public:
    // Runs `path` with its layout and, of a binary capture, its channel (0: none chosen).
    using Run_Request = std::function<void(const QString& path, const Layout& layout, int channel)>;

    Capture_Opener(QWidget& parent, Dialogs& dialogs, Window_Settings& kept,
                   const Current_Capture& capture, Run_Request run);

    // The file dialog, starting in the last folder used; empty when cancelled.
    QString Choose_Capture() const;
    // File, a recent file, a drop, the command line.
    void Open(const QString& path);
    // Capture → Import: the import dialog whatever the layout looks like.
    void Import(const QString& path);

  private:
    // Shows the import dialog for `path` (whose first bytes are `start`), starting from
    // `layout`; runs the file when the user chooses Run. `note` says what the detection found.
    void Confirm_Layout(const QString& path, const std::string& start, const Layout& layout,
                        const QString& note);
    // Shows a binary capture's header in the import dialog; runs the channel the user chooses.
    void Confirm_Channel(const QString& path);

    QWidget& parent_;
    Dialogs& dialogs_;
    Window_Settings& kept_;
    const Current_Capture& capture_;
    Run_Request run_;
};

}  // namespace kiravo
