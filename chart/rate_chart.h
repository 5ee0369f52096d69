#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcustomplot.h>

#include "chart/plot_cursors.h"
#include "chart/rate_chart_model.h"
#include "chart/source_note.h"

namespace kiravo {

// The extremes of a run of consecutive points.
struct Rate_Chart_Bucket {
    double first_key = 0.0;
    double last_key = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// The chart of scaled rate per transition. A run drives it through three operations: the
// reset (Init_MSChart1), one point write per transition after the first, and the trim at the
// end, which draws the run's points. Points written meanwhile are kept in the model and drawn
// once, so a run of millions of transitions costs one draw.
// Zoom with the wheel, pan by dragging, double-click to show all. Hovering a point shows its
// transition, time and rate; A and B (keys or the right-click menu) place two cursors. Where a
// view holds more points than pixel columns, each column draws the least and the greatest of
// its points, which is the same picture without the moiré of overdrawn lines.
class Rate_Chart : public QCustomPlot {
    Q_OBJECT

  public:
    enum class Axis_Kind { Transition, Time };

    explicit Rate_Chart(QWidget* parent = nullptr);

    void Init_MSChart1();
    void Write_Point(std::int64_t transition_number, double scaled_rate);
    void Trim(std::int64_t transition_count);
    // After a run that ended early: draws the points written so far and nothing else.
    void Show_Points_So_Far();
    void Show_All();

    const Rate_Chart_Model& Model() const { return model_; }
    // Points of the run the chart shows (the model may hold more until the next draw).
    int Drawn_Point_Count() const;

    // The time of each drawn point, in order; they must rise for the time axis to be offered.
    // `label` names the axis ("Time", "Time since transition 1").
    void Set_Point_Times(std::vector<double> times, const QString& label);
    bool Has_Times() const { return !times_.empty(); }
    void Set_Axis_Kind(Axis_Kind kind);
    Axis_Kind Axis() const { return axis_kind_; }

    // The point drawn within a few pixels of `pixel` (an index into Model().Points()).
    std::optional<qsizetype> Point_Near(QPoint pixel) const;
    // "Transition n, time t, rate r", or empty when no point is near.
    QString Readout_At(QPoint pixel) const;
    std::optional<double> Time_Of(qsizetype index) const;

    // Cursors snap to the point nearest in key to `pixel`.
    void Place_Cursor(Plot_Cursors::Which which, QPoint pixel);
    void Place_Cursor_At_Index(Plot_Cursors::Which which, qsizetype index);
    void Clear_Cursors();
    bool Cursor_Placed(Plot_Cursors::Which which) const {
        return (which == Plot_Cursors::Which::A ? cursor_a_ : cursor_b_).has_value();
    }
    // Names the capture whose rates are drawn (see Source_Note).
    void Set_Source_Note(const QString& source, bool from_earlier_run);
    QString Source_Note_Text() const { return source_note_->Text(); }
    // Δt, 1/Δt and Δrate between the cursors; empty until both are placed.
    QString Cursor_Readout() const;

    std::vector<double> All_Rates() const;
    std::vector<double> Visible_Rates() const;
    // Tab-separated, one line per point, with a header line: transition, time, scaled rate.
    QString Rates_As_Text() const;
    void Copy_Image_To_Clipboard();
    void Copy_Rates_To_Clipboard();
    // The points handed to the plot at this moment (all of them, or two per pixel column).
    int Plotted_Point_Count() const;

  signals:
    // The user asked to save the chart; the window asks where and exports it.
    void Save_Image_Requested();
    void Point_Clicked(qsizetype index);
    void Readout_Changed(const QString& text);
    void Cursors_Changed();
    void Visible_Range_Changed();

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Draw_Model();
    void Rebuild_Key_Data();
    // The extremes of every 64 points, so a wide view of millions of points is reduced from
    // far fewer.
    void Build_Outlines();
    void Fit_Data_To_View();
    std::optional<qsizetype> Index_Nearest_Key(double key) const;
    double Key_Of(qsizetype index) const;
    void Show_Cursors();

    Rate_Chart_Model model_;
    QCPGraph* graph_ = nullptr;
    // All points, keyed by transition number or by time.
    QSharedPointer<QCPGraphDataContainer> keyed_points_;
    std::vector<Rate_Chart_Bucket> buckets_;
    QSharedPointer<QCPGraphDataContainer> fitted_;
    QCPGraphDataContainer* plotted_ = nullptr;
    QCPRange fitted_range_;
    int fitted_width_ = 0;

    std::vector<double> times_;
    QString time_label_;
    Axis_Kind axis_kind_ = Axis_Kind::Transition;

    Plot_Cursors* cursors_ = nullptr;
    std::unique_ptr<Source_Note> source_note_;
    std::optional<qsizetype> cursor_a_;
    std::optional<qsizetype> cursor_b_;
    QPoint press_position_;
    QPoint last_mouse_;
};

}  // namespace kiravo
