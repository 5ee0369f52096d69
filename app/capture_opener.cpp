#include "app/capture_opener.h"

#include <exception>
#include <utility>

#include <QFile>

#include "analysis/core/analysis_error.h"
#include "analysis/output/file_names.h"
#include "analysis/read/layout_detection.h"
#include "analysis/sources/capture_description.h"
#include "app/current_capture.h"
#include "app/dialogs.h"
#include "app/import_dialog.h"
#include "app/settings_problem.h"
#include "app/window_settings.h"

namespace kiravo {

namespace {

// The CSV entry stays first, the one the dialog opens on; the binary formats follow it, chosen
// by their content when read whatever the entry.
const char* const Capture_Filters =
    "csv files(*.csv);;"
    "Sound files (*.wav *.wave *.flac *.aif *.aiff *.ogg *.au *.caf *.w64);;"
    "LeCroy waveforms (*.trc);;Tektronix waveforms (*.isf);;"
    "Keysight, Agilent, Rigol and Siglent waveforms (*.bin);;sigrok sessions (*.sr);;All "
    "Files(*.*)";

}  // namespace

Capture_Opener::Capture_Opener(QWidget& parent, Dialogs& dialogs, Window_Settings& kept,
                               const Current_Capture& capture, Run_Request run)
    : parent_(parent), dialogs_(dialogs), kept_(kept), capture_(capture), run_(std::move(run)) {}

QString Capture_Opener::Choose_Capture() const {
    return dialogs_.Choose_Capture(&parent_, QString::fromLatin1(Capture_Filters),
                                   kept_.last_folder);
}

void Capture_Opener::Open(const QString& path) {
    // A start that is plainly another layout gets the import dialog, not the error that the
    // capture's own reading would give. Anything that cannot be looked at first (a pipe, a
    // device, a file that cannot be opened) goes to the run, which says what is wrong.
    std::string start;
    try {
        start = Read_Detection_Start(QFile::encodeName(path).toStdString());
    } catch (const std::exception&) {
        run_(path, Capture_Layout(), 0);
        return;
    }
    if (Format_Of_Content(start) != Capture_Format::Text) {
        Confirm_Channel(path);
        return;
    }
    if (!Looks_Like_Other_Layout(start)) {
        run_(path, Capture_Layout(), 0);
        return;
    }
    const Layout_Guess guess = Detect_Layout(start);
    Confirm_Layout(
        path, start, guess.layout.records == Layout::Records::Lines ? guess.layout : guess.as_lines,
        Settings_Text({.cause = Settings_Problem::Cause::Not_In_Own_Layout,
                       .key = QString::fromStdString(Extract_File_Name(path.toStdString())),
                       .text = QString::fromStdString(guess.reason)}));
}

void Capture_Opener::Import(const QString& path) {
    std::string start;
    try {
        start = Read_Detection_Start(QFile::encodeName(path).toStdString());
    } catch (const std::exception& error) {
        dialogs_.Show_Message(&parent_, QString::fromUtf8(error.what()),
                              Dialogs::Message_Kind::Warning);
        return;
    }
    if (Format_Of_Content(start) != Capture_Format::Text) {
        Confirm_Channel(path);
        return;
    }
    const Layout_Guess guess = Detect_Layout(start);
    Layout layout = guess.layout.records == Layout::Records::Lines ? guess.layout : guess.as_lines;
    QString note = QString::fromStdString(guess.reason);
    // When the guess is unsure, the layout that worked last time is the better start.
    if (!guess.sure && kept_.has_import_layout) {
        layout = kept_.import_layout;
        note += tr(" The fields show the layout used last time.");
    }
    Confirm_Layout(path, start, layout, note);
}

void Capture_Opener::Confirm_Layout(const QString& path, const std::string& start,
                                    const Layout& layout, const QString& note) {
    Import_Dialog dialog(&parent_, path, start, layout, note);
    if (!dialogs_.Confirm_Import(dialog)) return;
    kept_.import_layout = dialog.Chosen_Layout();
    kept_.has_import_layout = true;
    run_(path, kept_.import_layout, 0);
}

void Capture_Opener::Confirm_Channel(const QString& path) {
    Capture_Description description;
    try {
        description = Describe_Capture(QFile::encodeName(path).toStdString());
    } catch (const Analysis_Error&) {
        // The run says what is wrong with it, as for any capture it cannot read.
        run_(path, Capture_Layout(), 0);
        return;
    }
    const bool same_file = path == capture_.file && capture_.channel > 0;
    Import_Dialog dialog(&parent_, path, description, same_file ? capture_.channel : 1, QString());
    if (!dialogs_.Confirm_Import(dialog)) return;
    run_(path, Capture_Layout(), dialog.Chosen_Channel());
}

}  // namespace kiravo
