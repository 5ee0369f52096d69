#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qcustomplot.h>

#include "chart/plot_cursors.h"
#include "chart/signal_pyramid.h"
#include "chart/source_note.h"

namespace kiravo {

// The signal of a run, value against time: the least and greatest value of each stretch of
// records as a band (a capture of any length gives a bounded number of stretches), the two
// thresholds as lines and a marker at the time of every transition. Hovering shows the time
// and the value under the mouse; A and B place two cursors, whose Δt and 1/Δt are shown.
class Signal_View : public QCustomPlot {
    Q_OBJECT

  public:
    using Stretch = Signal_Pyramid::Stretch;

    explicit Signal_View(QWidget* parent = nullptr);

    // Stretches in time order. Drawing waits for Show_All or Show_Time.
    void Set_Signal(std::vector<Stretch> stretches);
    void Set_Thresholds(std::optional<double> upper, std::optional<double> lower);
    // Where the threshold lines are drawn; none for a text that is not a number.
    std::optional<double> Upper_Threshold() const;
    std::optional<double> Lower_Threshold() const;
    // A marker at each transition's date and its sample's value (as many of each).
    void Set_Transitions(const std::vector<double>& times, const std::vector<double>& values);
    // A cross in another colour at each transition the measurements rejected (hold-off, rate
    // bounds, step), at its date and its sample's value; empty clears them.
    void Set_Rejected(const std::vector<double>& times, const std::vector<double>& values);
    int Rejected_Marker_Count() const;
    bool Is_Empty() const { return pyramid_.Empty(); }
    int Stretch_Count() const { return static_cast<int>(pyramid_.Stretches().size()); }
    const Signal_Pyramid& Pyramid() const { return pyramid_; }
    int Marker_Count() const;
    // Whether the transitions show as ticks, or (more of them than pixel columns) as a strip
    // whose shade is their density.
    bool Markers_As_Density() const;
    // Whether the band of the signal's extremes is drawn (not behind records drawn one by one).
    bool Band_Shown() const;

    // Every record of a stretch of the signal, read again for a zoomed view: drawn over the
    // band as it stands. Empty clears it.
    void Set_Detail(const std::vector<std::pair<double, double>>& time_and_value);
    int Detail_Point_Count() const;
    QSharedPointer<QCPGraphDataContainer> Detail_Data() const { return detail_->data(); }

    // The stretches (indexes of Set_Signal's) whose records the view needs to draw each pixel
    // column's true extremes, where a column bound falls inside them: those wanted in the span
    // shown, not yet given.
    const std::vector<std::size_t>& Unread_Stretches() const { return unread_; }
    // What each pixel column of the span shown draws (the band), left to right.
    const std::vector<Signal_Pyramid::Column>& Drawn_Columns() const { return drawn_columns_; }
    // The records (time, value) of stretches, read again: kept while the signal stays, as many
    // as Most_Kept_Records (those given last are kept first), and drawn at once.
    void Set_Stretch_Records(
        std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>>&& records);
    static constexpr std::size_t Most_Kept_Records = std::size_t{1} << 20;

    void Show_All();
    // Centres the view on `time`, `half_width` to either side; the value axis keeps its range.
    void Show_Time(double time, double half_width);

    // "time t, value v" under `pixel`, with the signal's range there; empty outside the plot.
    QString Readout_At(QPoint pixel) const;
    void Place_Cursor(Plot_Cursors::Which which, QPoint pixel);
    void Place_Cursor_At(Plot_Cursors::Which which, double time);
    QString Cursor_Readout() const;
    // Where the readout of the cursors is drawn, in the view's pixels (empty while none is).
    QRect Cursor_Text_Rect() const { return cursors_->Text_Rect(); }
    void Clear_Cursors();
    bool Cursor_Placed(Plot_Cursors::Which which) const { return cursors_->Key(which).has_value(); }
    // Names the capture whose signal is drawn (see Source_Note).
    void Set_Source_Note(const QString& source, bool from_earlier_run);
    QString Source_Note_Text() const { return source_note_->Text(); }

  signals:
    void Readout_Changed(const QString& text);
    // The time span shown has changed (zoom, pan, a transition shown).
    void Visible_Time_Changed(double from, double to);
    void Cursors_Changed();
    // The span shown or its size has changed and some stretches need their records read
    // (Unread_Stretches).
    void Stretches_Wanted();

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::optional<std::pair<double, double>> Range_At(double time) const;
    void Update_Cursor_Text();

    // Each pixel column's extremes in the span shown, the marker ticks or their density.
    void Fit_To_View();

    Signal_Pyramid pyramid_;
    std::unordered_map<std::size_t, std::vector<std::pair<double, double>>> stretch_records_;
    std::size_t kept_records_ = 0;
    std::vector<std::size_t> unread_;
    std::vector<Signal_Pyramid::Column> drawn_columns_;
    bool giving_records_ = false;
    // What the drawn band and markers were last fitted to.
    struct Fitted {
        double from = 0, to = 0, low = 0, high = 0;
        int columns = 0, height = 0;
        std::uint64_t version = 0;
        bool operator==(const Fitted&) const = default;
    };
    Fitted fitted_;
    std::uint64_t content_version_ = 1;
    std::vector<double> marker_times_;   // in time order
    std::vector<double> marker_values_;  // of the same transitions
    QCPColorMap* density_ = nullptr;
    QCPGraph* upper_band_ = nullptr;
    QCPGraph* lower_band_ = nullptr;
    QCPGraph* band_columns_ = nullptr;
    QCPGraph* markers_ = nullptr;
    QCPGraph* detail_ = nullptr;
    QCPGraph* rejected_ = nullptr;  // made at the first rejection shown
    QCPItemStraightLine* upper_line_ = nullptr;
    QCPItemStraightLine* lower_line_ = nullptr;
    QCPItemText* empty_note_ = nullptr;
    Plot_Cursors* cursors_ = nullptr;
    std::unique_ptr<Source_Note> source_note_;
    QPoint last_mouse_;
};

}  // namespace kiravo
