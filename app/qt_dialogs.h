#pragma once

#include "app/dialogs.h"

namespace kiravo {

// The real dialogs: Qt's file dialogs and message boxes.
class Qt_Dialogs : public Dialogs {
  public:
    QString Choose_Capture(QWidget* parent, const QString& filters, const QString& folder) override;
    Export_Choice Choose_Export(QWidget* parent, const QString& filters, QSize chart_size,
                                const QString& suggested_path) override;
    QString Choose_Recipe(QWidget* parent, bool saving, const QString& suggested_path) override;
    bool Confirm_Import(Import_Dialog& dialog) override;
    void Show_Message(QWidget* parent, const QString& text, Message_Kind kind) override;
};

}  // namespace kiravo
