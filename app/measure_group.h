#pragma once

#include <QGroupBox>
#include <QMap>

#include "app/measure_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kiravo {

// The "Measure:" group: every measurement option of a run (hold-off, rate bounds, step,
// crossing, revolutions, wheel, both edges, gaps, histogram), as free texts and switches that
// the run reads through Read_Measure_Texts. Each field is named "Measure_" and its option's key
// (dashes as underscores: "Measure_max_rate").
class Measure_Group : public QGroupBox {
    Q_OBJECT

  public:
    explicit Measure_Group(QWidget* parent = nullptr);

    // Only the options given: empty texts, clear switches and the sample crossing are left out
    // (the step window is kept, as its field always shows one).
    Measure_Texts Texts() const;
    // Fields not in `texts` show their defaults. Emits nothing.
    void Set_Texts(const Measure_Texts& texts);

  signals:
    // The user changed a field.
    void Edited();

  private:
    QMap<QString, QLineEdit*> edits_;
    QMap<QString, QCheckBox*> switches_;
    QComboBox* crossing_ = nullptr;
};

}  // namespace kiravo
