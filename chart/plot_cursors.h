#pragma once

#include <optional>

#include <QObject>

class QCPItemStraightLine;
class QCPItemText;
class QCustomPlot;

namespace kiravo {

// Two vertical cursors, A and B, on a plot, at positions along its key axis. The plot owns the
// lines; this only places them and says where they are.
class Plot_Cursors : public QObject {
    Q_OBJECT

  public:
    enum class Which { A, B };

    explicit Plot_Cursors(QCustomPlot& plot);

    void Place(Which which, double key);
    void Clear();
    std::optional<double> Key(Which which) const;
    bool Both_Placed() const { return a_.has_value() && b_.has_value(); }
    // The text in the plot's corner, the plot's owner decides what it says.
    void Show_Text(const QString& text);

  signals:
    void Changed();

  private:
    QCPItemStraightLine* Line(Which which) const;

    QCustomPlot& plot_;
    QCPItemStraightLine* line_a_ = nullptr;
    QCPItemStraightLine* line_b_ = nullptr;
    QCPItemText* text_ = nullptr;
    std::optional<double> a_;
    std::optional<double> b_;
};

}  // namespace kiravo
