#include "app/window_layout.h"

#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/histogram_view.h"
#include "app/measure_group.h"
#include "app/statistics_panel.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace kiravo {

namespace {

constexpr int Twips_Per_Inch = 1440;

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* widget = new Widget(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

int Twips(const QWidget& widget, int twips) {
    const double dpi = widget.logicalDpiX() > 0 ? widget.logicalDpiX() : 96;
    return static_cast<int>(std::lround(twips * dpi / Twips_Per_Inch));
}

Window_Layout::Window_Layout(QMainWindow& window) : window_(window) {
    window.setWindowTitle(QStringLiteral("Kiravo"));
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/kiravo/kiravo-%1.png").arg(size));
    window.setWindowIcon(icon);

    window.setFont(Font_Fitting_The_Layout());
    auto* client = new QWidget(&window);
    client->setObjectName(QStringLiteral("Client"));
    window.setCentralWidget(client);
    Build_Controls(*client);
    Build_Docks();
    Build_Menus();
    Build_Status_Bar();
}

QFont Window_Layout::Font_Fitting_The_Layout() const {
    // The layout was drawn for a font whose "Multiply by:" is 780 units wide and whose check
    // box text fits 1695 units with its box. The default font, made smaller where it is wider
    // than that, keeps every text readable inside its place at the window's first size.
    QFont font = QApplication::font(&window_);
    const int label_room = Twips(window_, 780);
    const int check_room = Twips(window_, 1695 - 300);
    for (double size = font.pointSizeF(); size > 6.0; size -= 0.25) {
        font.setPointSizeF(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(tr("Multiply by:")) <= label_room &&
            metrics.horizontalAdvance(tr("Generate *_out.csv")) <= check_room) {
            break;
        }
    }
    return font;
}

void Window_Layout::Build_Controls(QWidget& client) {
    const auto twips = [this](int length) { return Twips(window_, length); };
    auto* column = new QVBoxLayout(&client);
    column->setContentsMargins(twips(120), twips(120), twips(120), twips(90));
    column->setSpacing(twips(105));
    auto* frames = new QHBoxLayout;
    frames->setSpacing(twips(105));
    column->addLayout(frames);

    const auto frame = [&](const char* name, const QString& title, int width_twips) {
        auto* box = Make<QGroupBox>(&client, name, title);
        box->setMinimumHeight(twips(1095));
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        frames->addWidget(box, width_twips);
        return box;
    };
    const auto grid_of = [&twips](QGroupBox* box) {
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(twips(120), twips(60), twips(120), twips(60));
        grid->setVerticalSpacing(twips(60));
        return grid;
    };

    auto* frame4 = frame("Frame4", tr("Threshold:"), 2295);
    QGridLayout* thresholds = grid_of(frame4);
    auto* label1 = Make<QLabel>(frame4, "Label1", tr("&Upper:"));
    Thr_Upper = Make<QLineEdit>(frame4, "Thr_Upper", QStringLiteral("4"));
    label1->setBuddy(Thr_Upper);
    auto* label2 = Make<QLabel>(frame4, "Label2", tr("&Lower:"));
    Thr_Lower = Make<QLineEdit>(frame4, "Thr_Lower", QStringLiteral("1"));
    label2->setBuddy(Thr_Lower);
    thresholds->addWidget(label1, 0, 0);
    thresholds->addWidget(Thr_Upper, 0, 1);
    thresholds->addWidget(label2, 1, 0);
    thresholds->addWidget(Thr_Lower, 1, 1);

    auto* frame3 = frame("Frame3", tr("Edge:"), 1215);
    QGridLayout* edges = grid_of(frame3);
    // Siblings in one frame: Qt makes the two an exclusive group.
    Edge[0] = Make<QRadioButton>(frame3, "Edge_0", tr("Rising"));
    Edge[0]->setChecked(true);
    Edge[1] = Make<QRadioButton>(frame3, "Edge_1", tr("Falling"));
    edges->addWidget(Edge[0], 0, 0);
    edges->addWidget(Edge[1], 1, 0);

    auto* frame2 = frame("Frame2", tr("Scaling:"), 1935);
    QGridLayout* scaling = grid_of(frame2);
    auto* label4 = Make<QLabel>(frame2, "Label4", tr("Multiply by:"));
    Text1 = Make<QLineEdit>(frame2, "Text1", QStringLiteral("30"));
    label4->setBuddy(Text1);
    scaling->addWidget(label4, 0, 0);
    scaling->addWidget(Text1, 0, 1);
    scaling->setRowStretch(1, 1);

    auto* frame1 = frame("Frame1", tr("Setting:"), 2055);
    QGridLayout* setting = grid_of(frame1);
    Check1 = Make<QCheckBox>(frame1, "Check1", tr("Generate *_out.csv"));
    setting->addWidget(Check1, 0, 0);
    setting->setRowStretch(1, 1);

    for (QLineEdit* box : {Thr_Upper, Thr_Lower, Text1}) box->setMinimumWidth(twips(450));

    settings_hint = Make<QLabel>(&client, "Settings_Hint");
    settings_hint->setWordWrap(true);
    settings_hint->setVisible(false);
    column->addWidget(settings_hint);

    MSChart1 = new Rate_Chart(&client);
    MSChart1->setMinimumSize(twips(3000), twips(1500));
    column->addWidget(MSChart1, 1);

    // The lower threshold comes before the upper one, as the tab indexes say.
    QWidget::setTabOrder(Edge[0], Edge[1]);
    QWidget::setTabOrder(Edge[1], Text1);
    QWidget::setTabOrder(Text1, Thr_Lower);
    QWidget::setTabOrder(Thr_Lower, Thr_Upper);
    QWidget::setTabOrder(Thr_Upper, MSChart1);
    QWidget::setTabOrder(MSChart1, Check1);
}

void Window_Layout::Build_Docks() {
    signal_view = new Signal_View(&window_);
    signal_view->setMinimumHeight(Twips(window_, 900));
    signal_dock = new QDockWidget(tr("Signal"), &window_);
    signal_dock->setObjectName(QStringLiteral("Signal_Dock"));
    signal_dock->setWidget(signal_view);
    window_.addDockWidget(Qt::BottomDockWidgetArea, signal_dock);

    statistics = new Statistics_Panel(&window_);
    statistics_dock = new QDockWidget(tr("Statistics"), &window_);
    statistics_dock->setObjectName(QStringLiteral("Statistics_Dock"));
    statistics_dock->setWidget(statistics);
    window_.addDockWidget(Qt::BottomDockWidgetArea, statistics_dock);
    window_.tabifyDockWidget(signal_dock, statistics_dock);
    signal_dock->raise();
    Build_Measure_Docks();
}

void Window_Layout::Build_Measure_Docks() {
    measure = new Measure_Group(&window_);
    auto* scroll = new QScrollArea(&window_);
    scroll->setWidget(measure);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // As wide as the group wants: a label with no field beside it is of no use. A short
    // window scrolls the fields instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(measure->sizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width());
    measure_dock = new QDockWidget(tr("Measure"), &window_);
    measure_dock->setObjectName(QStringLiteral("Measure_Dock"));
    measure_dock->setWidget(scroll);
    window_.addDockWidget(Qt::RightDockWidgetArea, measure_dock);
    // The window opens as it always did; View → Measure (or a stored layout) shows the group.
    measure_dock->hide();

    histogram = new Histogram_View(&window_);
    histogram->setMinimumHeight(Twips(window_, 900));
    histogram_dock = new QDockWidget(tr("Histogram"), &window_);
    histogram_dock->setObjectName(QStringLiteral("Histogram_Dock"));
    histogram_dock->setWidget(histogram);
    window_.addDockWidget(Qt::BottomDockWidgetArea, histogram_dock);
    window_.tabifyDockWidget(statistics_dock, histogram_dock);
    signal_dock->raise();
}

void Window_Layout::Build_Menus() {
    QMenuBar* bar = window_.menuBar();
    // "&File" is the open command itself, as it always was: Alt+F gives the file dialog at
    // once. Everything else that concerns a capture is in the menu beside it.
    file_open = bar->addAction(tr("&File"));
    file_open->setObjectName(QStringLiteral("File_Open"));
    file_open->setShortcut(QKeySequence::Open);
    run_actions << file_open;
    QMenu* capture = bar->addMenu(tr("&Capture"));
    capture->setObjectName(QStringLiteral("Capture_Menu"));
    import = capture->addAction(tr("&Import…"));
    import->setObjectName(QStringLiteral("Import"));
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    run_actions << import;
    recent_menu = capture->addMenu(tr("Open &recent"));
    recent_menu->setObjectName(QStringLiteral("Recent_Files"));
    run_again = capture->addAction(tr("Run &again"));
    run_again->setObjectName(QStringLiteral("Run_Again"));
    run_again->setShortcut(Qt::Key_F5);
    run_actions << run_again;
    capture->addSeparator();
    // Before "Save chart as…": a recipe is about the run, the chart items about its picture.
    open_recipe = new QAction(tr("Open reci&pe…"), &window_);
    open_recipe->setObjectName(QStringLiteral("Open_Recipe"));
    save_recipe = new QAction(tr("Save recip&e…"), &window_);
    save_recipe->setObjectName(QStringLiteral("Save_Recipe"));
    capture->addAction(open_recipe);
    capture->addAction(save_recipe);
    capture->addSeparator();
    // A recipe changes the settings the run reads: not while one reads.
    run_actions << open_recipe;
    save_chart = capture->addAction(tr("&Save chart as…"));
    save_chart->setObjectName(QStringLiteral("Save_Chart"));
    save_chart->setShortcut(QKeySequence::Save);
    QAction* copy_image = capture->addAction(tr("&Copy chart as image"), MSChart1,
                                             &Rate_Chart::Copy_Image_To_Clipboard);
    copy_image->setObjectName(QStringLiteral("Copy_Chart"));
    copy_image->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QAction* copy_rates = capture->addAction(tr("Copy ra&tes as text"), MSChart1,
                                             &Rate_Chart::Copy_Rates_To_Clipboard);
    copy_rates->setObjectName(QStringLiteral("Copy_Rates"));
    copy_rates->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    capture->addSeparator();
    QAction* quit = capture->addAction(tr("&Quit"), &window_, &QWidget::close);
    quit->setObjectName(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("View_Menu"));
    auto* axis = new QActionGroup(&window_);
    axis_transition = view->addAction(tr("Rates against &transition number"));
    axis_time = view->addAction(tr("Rates against t&ime"));
    axis_transition->setObjectName(QStringLiteral("Axis_Transition"));
    axis_time->setObjectName(QStringLiteral("Axis_Time"));
    for (QAction* choice : {axis_transition, axis_time}) {
        choice->setCheckable(true);
        axis->addAction(choice);
    }
    axis_transition->setChecked(true);
    view->addSeparator();
    view->addAction(signal_dock->toggleViewAction());
    view->addAction(statistics_dock->toggleViewAction());
    QAction* show_measure = measure_dock->toggleViewAction();
    show_measure->setObjectName(QStringLiteral("Show_Measure"));
    show_measure->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    view->addAction(show_measure);
    view->addAction(histogram_dock->toggleViewAction());
    view->addSeparator();
    // To a view from the keyboard: shown, in front of its tab neighbour, and focused.
    const auto go_to = [](QDockWidget* dock, QWidget* focus) {
        dock->show();
        dock->raise();
        focus->setFocus();
    };
    QAction* to_signal = view->addAction(tr("Go to the &signal"), &window_,
                                         [this, go_to] { go_to(signal_dock, signal_view); });
    to_signal->setShortcut(Qt::Key_F6);
    QAction* to_statistics = view->addAction(tr("Go to the statisti&cs"), &window_, [this, go_to] {
        go_to(statistics_dock, statistics->Table());
    });
    to_statistics->setShortcut(Qt::Key_F7);

    about = bar->addAction(tr("&About"));
    about->setObjectName(QStringLiteral("About"));
}

void Window_Layout::Build_Status_Bar() {
    summary = new QLabel(tr("Open a capture with File, or drop one here."), &window_);
    summary->setObjectName(QStringLiteral("Summary"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    window_.statusBar()->addWidget(summary, 1);
    progress = new QProgressBar(&window_);
    progress->setObjectName(QStringLiteral("Run_Progress"));
    progress->setMaximumWidth(Twips(window_, 2400));
    progress->setTextVisible(false);
    progress->hide();
    cancel = new QPushButton(tr("Cancel"), &window_);
    cancel->setObjectName(QStringLiteral("Cancel_Run"));
    cancel->setToolTip(tr("Stop reading this capture (Esc)"));
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->hide();
    window_.statusBar()->addPermanentWidget(progress);
    window_.statusBar()->addPermanentWidget(cancel);
    window_.statusBar()->setSizeGripEnabled(true);
}

}  // namespace kiravo
