#pragma once

#include <functional>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QMenu;

namespace kiravo {

// Capture → Open recent: the captures in `files`, newest first, numbered for the keyboard
// (&1 … &0), and an item that clears the list. Choosing one calls `open` with its path.
// `menu` and `files` must outlive it.
class Recent_Files_Menu {
    Q_DECLARE_TR_FUNCTIONS(Recent_Files_Menu)

  public:
    Recent_Files_Menu(QMenu& menu, QStringList& files, std::function<void(const QString&)> open);

    // Fills the menu from the list again; `usable`: no run reads, so it may be chosen from.
    void Rebuild(bool usable);
    void Set_Usable(bool usable);

  private:
    QMenu& menu_;
    QStringList& files_;
    std::function<void(const QString&)> open_;
};

}  // namespace kiravo
