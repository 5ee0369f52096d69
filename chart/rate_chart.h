#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <qcustomplot.h>

#include "chart/rate_chart_model.h"

namespace kiravo {

// The chart of scaled rate per transition. A run drives it through three operations: the
// reset (Init_MSChart1), one point write per transition after the first, and the trim at the
// end, which draws the run's points. Points written meanwhile are kept in the model and drawn
// once, so a run of millions of transitions costs one draw.
// Zoom with the wheel, pan by dragging, double-click to show all; a right-click menu offers
// "Save chart as image…" and "Show all".
class Rate_Chart : public QCustomPlot {
    Q_OBJECT

  public:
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

  signals:
    // The user asked to save the chart; the window asks where and calls Save_Image.
    void Save_Image_Requested();

  public:
    bool Save_Image(const QString& png_path);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Draw_Model();
    // For wide views of many points the plot draws a min/max outline of them instead: the same
    // picture at a pixel's width, from far fewer points.
    void Build_Outlines();
    void Pick_Detail(const QCPRange& visible);

    Rate_Chart_Model model_;
    QCPGraph* graph_ = nullptr;
    QSharedPointer<QCPGraphDataContainer> all_points_;
    std::vector<std::pair<double, QSharedPointer<QCPGraphDataContainer>>> outlines_;  // by width
    QCPGraphDataContainer* shown_ = nullptr;
};

}  // namespace kiravo
