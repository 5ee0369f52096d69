#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "analysis/read/layout.h"
#include "app/measure_settings.h"

namespace kiravo {

// What the window keeps between starts, in one INI file (QSettings). Every value is checked as
// it is read: a file that cannot be read (not text, not INI, another version) gives the defaults
// whole; a bad value gives its own default, the others kept (a bad field of the import layout
// drops that layout). Either way `problem` tells the user once.
struct Window_Settings {
    static constexpr int Most_Recent_Files = 10;

    QString upper_threshold = QStringLiteral("4");
    QString lower_threshold = QStringLiteral("1");
    bool falling = false;
    QString multiplier = QStringLiteral("30");
    bool rate_file = false;
    QString last_folder;
    QByteArray geometry;
    QByteArray window_state;   // the docks
    QStringList recent_files;  // newest first
    bool rate_axis_time = false;
    Layout import_layout;
    bool has_import_layout = false;
    Measure_Texts measure;  // only the options given

    // Puts `path` first, without duplicates, at most Most_Recent_Files.
    void Add_Recent(const QString& path);
};

struct Loaded_Window_Settings {
    Window_Settings settings;
    QString problem;  // empty: read as stored (or no file yet)
};

Loaded_Window_Settings Load_Window_Settings(const QString& file_path);
// Returns false when the file could not be written.
bool Save_Window_Settings(const QString& file_path, const Window_Settings& settings);

}  // namespace kiravo
