#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <csignal>

#include "app/dialogs.h"
#include "app/form1.h"
#include "app/qt_dialogs.h"

namespace {

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QObject::tr("Transition rates from recorded signals."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QObject::tr("A capture to open and run at once."),
                                 QStringLiteral("[FILE]"));
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, which the run reports with the
    // rate file's whole lines kept, instead of the signal ending the window.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version answer without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-v" ||
            argument == "--version" || argument == "--help-all") {
            QCoreApplication quiet(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("kiravo"));
            QCoreApplication::setApplicationVersion(QStringLiteral(KIRAVO_VERSION));
            QCommandLineParser parser;
            Describe(parser);
            parser.process(quiet);  // prints and exits
        }
    }
    QApplication application(argc, argv);
    // No display name: Qt would append it to every window title, and the title is the
    // capture's name alone.
    QApplication::setApplicationName(QStringLiteral("kiravo"));
    QApplication::setApplicationVersion(QStringLiteral(KIRAVO_VERSION));

    QCommandLineParser parser;
    Describe(parser);
    parser.process(application);
    const QStringList files = parser.positionalArguments();

    const QString settings_path = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("kiravo"), QStringLiteral("kiravo"))
                                      .fileName();
    kiravo::Qt_Dialogs dialogs;
    kiravo::Form1 window(dialogs, settings_path);
    if (!window.Geometry_Restored()) {
        const QRect screen = window.screen()->availableGeometry();
        window.move(screen.center() - window.rect().center());
    }
    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (!window.Settings_Problem().isEmpty()) {
            dialogs.Show_Message(&window, window.Settings_Problem(),
                                 kiravo::Dialogs::Message_Kind::Warning);
        }
        if (!files.isEmpty()) window.Open_Capture(files.first());
    });
    return QApplication::exec();
}
