#pragma once

#include <optional>

#include <QObject>
#include <QRect>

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
    // The text in a corner of the plot, the plot's owner decides what it says. At each replot
    // it goes to the corner where it hides the fewest of the plot's lines and points (the
    // top right where several hide none), clear of the name in the top left.
    void Show_Text(const QString& text);
    Qt::Corner Text_Corner() const { return corner_; }
    // Where the text's box lies in the plot's pixels; empty while it is hidden.
    QRect Text_Rect() const;

  signals:
    void Changed();

  private:
    QCPItemStraightLine* Line(Which which) const;
    void Place_Text();
    QRect Text_Rect_At(Qt::Corner corner) const;
    // How many segments of the plot's visible graphs cross `box` (pixels).
    int Hidden_Under(const QRect& box) const;

    QCustomPlot& plot_;
    QCPItemStraightLine* line_a_ = nullptr;
    QCPItemStraightLine* line_b_ = nullptr;
    QCPItemText* text_ = nullptr;
    Qt::Corner corner_ = Qt::TopRightCorner;
    std::optional<double> a_;
    std::optional<double> b_;
};

}  // namespace kiravo
