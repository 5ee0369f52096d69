#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "analysis/read/layout.h"
#include "analysis/sources/capture_description.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace kiravo {

// Shows how a file will be read before it is run: its first lines as they stand, the same
// lines split into columns as the layout reads them (the time and value columns marked, a
// field that is not a number in red), and the layout's fields, which the user may change with
// the preview following each change. The run itself reads the file with the chosen layout.
class Import_Dialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int Preview_Lines = 20;

    // `start`: the first bytes of the file; `note`: what the detection said of them.
    Import_Dialog(QWidget* parent, const QString& path, const std::string& start,
                  const Layout& layout, const QString& note);

    // A binary capture, described by its header; `channel` (from 1) is chosen at first.
    Import_Dialog(QWidget* parent, const QString& path, const Capture_Description& description,
                  int channel, const QString& note);

    bool Is_Binary() const { return channel_ != nullptr; }
    Layout Chosen_Layout() const;
    // The channel of a binary capture to read, from 1; 0 for text.
    int Chosen_Channel() const;
    // What is wrong with the chosen layout (empty: it can be run); the Run button follows it.
    QString Problem() const;

  private:
    QLabel* Add_Note(const QString& note);
    void Fit_To_Screen(QSize wanted);
    void Add_Buttons();
    void Show_Layout(const Layout& layout);
    void Update_Preview();

    QStringList lines_;                   // the start's lines as text, their line ends taken off
    std::vector<std::string> raw_lines_;  // the same lines as bytes, as the reading splits them
    QPlainTextEdit* raw_ = nullptr;
    QTableWidget* columns_ = nullptr;
    QSpinBox* header_lines_ = nullptr;
    QComboBox* separator_ = nullptr;
    QCheckBox* decimal_comma_ = nullptr;
    QRadioButton* time_from_column_ = nullptr;
    QRadioButton* time_from_interval_ = nullptr;
    QSpinBox* time_column_ = nullptr;
    QLineEdit* sample_interval_ = nullptr;
    QLineEdit* start_time_ = nullptr;
    QSpinBox* value_column_ = nullptr;
    QLabel* problem_ = nullptr;
    QComboBox* channel_ = nullptr;
    QTableWidget* header_facts_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace kiravo
