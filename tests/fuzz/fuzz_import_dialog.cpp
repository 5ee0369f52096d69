// Fuzzes the import dialog's fields: a random start of a file and random texts and choices in
// every field the user can change, on the offscreen platform. A crash is a finding, and so is
// any of these:
// - the dialog says the layout can be run (no problem shown, Run enabled) while the reading's
//   own check refuses it, or a run of the file with it ends on its layout;
// - the dialog shows a problem while Run stays enabled;
// - the preview shows more lines than it keeps.
//
// Input: byte 0 chooses the separator, the decimal comma and where the time comes from; bytes
// 1 to 3 the header lines, the time column and the value column; then the sample interval and
// start texts, each ended by a newline; then the file's first bytes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"
#include "analysis/sources/source_choice.h"
#include "app/import_dialog.h"
#include "tests/fuzz/quiet_host.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

template <typename Widget>
Widget* Find(const QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr) std::abort();  // the dialog changed: the target must follow it
    return widget;
}

std::string Take_Line(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('\n'), std::min<std::size_t>(rest.size(), 32));
    std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(rest.size(), end + 1));
    return line;
}

// Whether a run of `start` as a file with `layout` ends on its layout.
bool Run_Refuses_Layout(const std::string& start, const kiravo::Layout& layout) {
    // A start that is a binary format's is read by its format's source, not by a layout.
    if (kiravo::Format_Of_Content(start) != kiravo::Capture_Format::Text) return false;
    static const kiravo::fuzz::Scratch_Folder scratch("import");
    static const std::string path = scratch.Path() + "/start.csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(start.data(), static_cast<std::streamsize>(start.size()));
    }
    kiravo::Run_Options options;
    options.layout = layout;
    options.threads = 1;
    options.user_decimal_point = '.';
    kiravo::fuzz::Quiet_Host host;
    try {
        kiravo::Extract_Transitions(path, kiravo::Run_Settings{}, host, options);
    } catch (const kiravo::Analysis_Error& error) {
        return error.kind() == kiravo::Analysis_Error::Kind::Bad_Layout;
    }
    return false;
}

}  // namespace

// Fontconfig keeps its caches for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t choice = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::string interval = Take_Line(rest);
    const std::string start_time = Take_Line(rest);
    const std::string start(rest);

    kiravo::Layout detected;
    detected.records = kiravo::Layout::Records::Lines;
    kiravo::Import_Dialog dialog(nullptr, QStringLiteral("start.csv"), start, detected,
                                 QStringLiteral("fuzzed"));
    Find<QComboBox>(dialog, "Separator")->setCurrentIndex(choice & 3);
    Find<QCheckBox>(dialog, "Decimal_Comma")->setChecked((choice & 4U) != 0);
    if ((choice & 8U) != 0) {
        Find<QRadioButton>(dialog, "Time_From_Interval")->setChecked(true);
    } else {
        Find<QRadioButton>(dialog, "Time_From_Column")->setChecked(true);
    }
    Find<QSpinBox>(dialog, "Header_Lines")->setValue(data[1] % 40);
    Find<QSpinBox>(dialog, "Time_Column")->setValue(data[2] % 8);
    Find<QSpinBox>(dialog, "Value_Column")->setValue(data[3] % 8);
    Find<QLineEdit>(dialog, "Sample_Interval")->setText(QString::fromLatin1(interval));
    Find<QLineEdit>(dialog, "Start_Time")->setText(QString::fromLatin1(start_time));

    const QString problem = dialog.Problem();
    const bool can_run = Find<QPushButton>(dialog, "Run")->isEnabled();
    if (!problem.isEmpty() && can_run) __builtin_trap();
    if (problem.isEmpty()) {
        const kiravo::Layout chosen = dialog.Chosen_Layout();
        if (!kiravo::Layout_Problem(chosen).empty()) __builtin_trap();
        if (Run_Refuses_Layout(start, chosen)) __builtin_trap();
    }
    if (Find<QTableWidget>(dialog, "Columns_Preview")->rowCount() >
        kiravo::Import_Dialog::Preview_Lines) {
        __builtin_trap();
    }
    return 0;
}
