// Fuzzes the window's settings file: random, truncated or damaged INI bytes, values of the wrong
// type, given to the reader the window starts with. A crash is a finding, and so is any of these:
// - a file with a problem does not name it in its message;
// - any value given back is one the window cannot use: a threshold or multiplier the run cannot
//   read as a number, more than the kept number of recent files or an empty one, an import
//   layout that cannot be read or with a time or start that is not a finite number;
// - settings read without a problem, saved and read again, come back otherwise or with one;
// - reading changes the file, or reading the same file twice gives another result.
//
// Input: the settings file's bytes, as they are.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/read/layout.h"
#include "app/window_settings.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

bool Same(const kiravo::Window_Settings& a, const kiravo::Window_Settings& b) {
    return a.upper_threshold == b.upper_threshold && a.lower_threshold == b.lower_threshold &&
           a.falling == b.falling && a.multiplier == b.multiplier && a.rate_file == b.rate_file &&
           a.last_folder == b.last_folder && a.geometry == b.geometry &&
           a.window_state == b.window_state && a.recent_files == b.recent_files &&
           a.rate_axis_time == b.rate_axis_time && a.import_layout == b.import_layout &&
           a.has_import_layout == b.has_import_layout;
}

bool Run_Reads_Number(const QString& text) {
    try {
        (void)kiravo::Read_Setting_Number(text.toStdString(), "setting", '.');
        return true;
    } catch (const kiravo::Analysis_Error&) {
        return false;
    }
}

void Check_Usable(const kiravo::Window_Settings& s) {
    // The window hands these texts to the run as they are.
    if (!Run_Reads_Number(s.upper_threshold)) __builtin_trap();
    if (!Run_Reads_Number(s.lower_threshold)) __builtin_trap();
    if (!Run_Reads_Number(s.multiplier)) __builtin_trap();
    if (s.recent_files.size() > kiravo::Window_Settings::Most_Recent_Files) __builtin_trap();
    if (s.recent_files.contains(QString())) __builtin_trap();
    if (s.has_import_layout) {
        const kiravo::Layout& layout = s.import_layout;
        if (layout.records != kiravo::Layout::Records::Lines) __builtin_trap();
        if (!kiravo::Layout_Problem(layout).empty()) __builtin_trap();
        if (!std::isfinite(layout.sample_interval) || !std::isfinite(layout.start_time)) {
            __builtin_trap();
        }
    } else if (!(s.import_layout == kiravo::Layout{})) {
        __builtin_trap();
    }
}

QByteArray Read_All(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

// A damaged @Variant value can tell QDataStream to read gigabytes; Qt asks for that much and
// copes when it is refused (as on a machine with little memory). Under the sanitizer the
// request itself would end the run, so requests above 1 GiB are refused here instead.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kiravo::fuzz::Scratch_Folder scratch("settings");
    const QString folder = QString::fromLocal8Bit(scratch.Path().c_str());
    const QString path = folder + QStringLiteral("/kiravo.ini");
    const QString saved_path = folder + QStringLiteral("/saved.ini");
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(bytes) != bytes.size()) std::abort();
    }

    const kiravo::Loaded_Window_Settings loaded = kiravo::Load_Window_Settings(path);
    if (Read_All(path) != bytes) __builtin_trap();  // the window writes it only when it closes
    const kiravo::Loaded_Window_Settings again = kiravo::Load_Window_Settings(path);
    if (!Same(loaded.settings, again.settings) || loaded.problem != again.problem) {
        __builtin_trap();
    }

    Check_Usable(loaded.settings);
    if (!loaded.problem.isEmpty()) {
        if (!loaded.problem.contains(path)) __builtin_trap();
        return 0;
    }
    QFile::remove(saved_path);
    if (!kiravo::Save_Window_Settings(saved_path, loaded.settings)) std::abort();
    const kiravo::Loaded_Window_Settings reloaded = kiravo::Load_Window_Settings(saved_path);
    if (!reloaded.problem.isEmpty() || !Same(loaded.settings, reloaded.settings)) {
        __builtin_trap();
    }
    return 0;
}
