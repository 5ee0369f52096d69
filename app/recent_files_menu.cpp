#include "app/recent_files_menu.h"

#include <utility>

#include <QAction>
#include <QDir>
#include <QMenu>

namespace kiravo {

Recent_Files_Menu::Recent_Files_Menu(QMenu& menu, QStringList& files,
                                     std::function<void(const QString&)> open)
    : menu_(menu), files_(files), open_(std::move(open)) {}

void Recent_Files_Menu::Rebuild(bool usable) {
    menu_.clear();
    int number = 0;
    for (const QString& path : files_) {
        ++number;
        const QString text = QStringLiteral("&%1 %2")
                                 .arg(number % 10)
                                 .arg(QDir::toNativeSeparators(path).replace(QLatin1Char('&'),
                                                                             QStringLiteral("&&")));
        QAction* item = menu_.addAction(text, &menu_, [this, path] { open_(path); });
        item->setData(path);
    }
    Set_Usable(usable);
    if (!files_.isEmpty()) {
        menu_.addSeparator();
        menu_.addAction(tr("&Clear the list"), &menu_, [this] {
            files_.clear();
            Rebuild(true);  // chosen from: no run reads
        });
    }
}

void Recent_Files_Menu::Set_Usable(bool usable) {
    menu_.setEnabled(usable && !files_.isEmpty());
}

}  // namespace kiravo
