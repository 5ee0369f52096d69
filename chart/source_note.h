#pragma once

#include <QString>

class QCPItemText;
class QCustomPlot;
class QPalette;

namespace kiravo {

// The name of the capture whose figures a plot shows, in its top-left corner, so no plot shows
// one file's figures under another's name. An earlier run's figures, kept after a run that
// failed, are told in a warning colour. The plot owns the text item.
class Source_Note {
  public:
    explicit Source_Note(QCustomPlot& plot);

    // Empty hides it.
    void Set(const QString& source, bool from_earlier_run);
    const QString& Text() const { return text_; }
    void Apply_Palette(const QPalette& palette);

  private:
    QCPItemText* item_ = nullptr;
    QString text_;
    bool from_earlier_run_ = false;
};

}  // namespace kiravo
