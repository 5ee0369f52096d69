#include "app/form1.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/extract_transitions.h"
#include "analysis/measurement.h"
#include "analysis/output/file_names.h"
#include "analysis/read/layout_detection.h"
#include "analysis/run_statistics.h"
#include "analysis/signal_records.h"
#include "analysis/sources/capture_description.h"
#include "app/dialogs.h"
#include "app/histogram_view.h"
#include "app/import_dialog.h"
#include "app/measure_group.h"
#include "app/statistics_panel.h"
#include "app/window_run_host.h"
#include "chart/chart_export.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace kiravo {

namespace {

constexpr int Client_Width = 8055;
constexpr int Client_Height = 5025;
constexpr int Twips_Per_Inch = 1440;
constexpr int Dock_Height = 2400;         // the signal view below the chart, in twips
constexpr int Rerun_Pause_Ms = 700;       // after the last change of a setting
constexpr int Statistics_Pause_Ms = 120;  // after the last zoom or pan

// The CSV entry stays first, the one the dialog opens on; the binary formats follow it, chosen
// by their content when read whatever the entry.
const char* const Capture_Filters =
    "csv files(*.csv);;"
    "Sound files (*.wav *.wave *.flac *.aif *.aiff *.ogg *.au *.caf *.w64);;"
    "LeCroy waveforms (*.trc);;Tektronix waveforms (*.isf);;"
    "Keysight, Agilent, Rigol and Siglent waveforms (*.bin);;sigrok sessions (*.sr);;All "
    "Files(*.*)";
const char* const About_Text = "\u00A9 2026\nThe Kiravo developers";

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* widget = new Widget(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The settings' texts as the run will read them, by the run's own rule.
std::optional<double> Number_In(const QString& text) {
    try {
        return Read_Setting_Number(text.toStdString(), "setting", User_Decimal_Point());
    } catch (const Analysis_Error&) {
        return std::nullopt;
    }
}

}  // namespace

Form1::Form1(Dialogs& dialogs, const QString& settings_path, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), settings_path_(settings_path) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kiravo"));
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/kiravo/kiravo-%1.png").arg(size));
    setWindowIcon(icon);
    setAcceptDrops(true);

    setFont(Font_Fitting_The_Layout());
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    Build_Controls(client);
    Build_Docks();
    Build_Menus();

    summary_ = new QLabel(tr("Open a capture with File, or drop one here."), this);
    summary_->setObjectName(QStringLiteral("Summary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(summary_, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("Run_Progress"));
    progress_->setMaximumWidth(Twips(2400));
    progress_->setTextVisible(false);
    progress_->hide();
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancel_Run"));
    cancel_->setToolTip(tr("Stop reading this capture (Esc)"));
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->hide();
    connect(cancel_, &QPushButton::clicked, this, &Form1::Cancel_Run);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancel_);
    statusBar()->setSizeGripEnabled(true);
    // A run that ends at once shows no bar; a longer one shows it well within 200 ms.
    progress_timer_ = new QTimer(this);
    progress_timer_->setSingleShot(true);
    progress_timer_->setInterval(80);
    connect(progress_timer_, &QTimer::timeout, this, [this] {
        if (!Run_In_Progress()) return;
        progress_->show();
        cancel_->show();
    });
    // Keys are looked at before the focused widget gets them: A, B and Esc over a chart.
    qApp->installEventFilter(this);

    // A zoom settles before the span is read again: not at every step of the wheel.
    detail_timer_ = new QTimer(this);
    detail_timer_->setSingleShot(true);
    detail_timer_->setInterval(150);
    connect(detail_timer_, &QTimer::timeout, this, &Form1::Show_Signal_Detail);
    connect(signal_, &Signal_View::Visible_Time_Changed, detail_timer_,
            qOverload<>(&QTimer::start));
    connect(signal_, &Signal_View::Visible_Time_Changed, this, [this] { reread_in_span_ = 0; });
    connect(signal_, &Signal_View::Stretches_Wanted, detail_timer_, [this] {
        if (!detail_timer_->isActive()) detail_timer_->start();
    });

    rerun_timer_ = new QTimer(this);
    rerun_timer_->setSingleShot(true);
    rerun_timer_->setInterval(Rerun_Pause_Ms);
    connect(rerun_timer_, &QTimer::timeout, this, [this] {
        // Not under a dialog the user has open (the file dialog, a message): after it.
        if (QApplication::activeModalWidget() != nullptr ||
            QApplication::activePopupWidget() != nullptr) {
            rerun_timer_->start();
            return;
        }
        if (!current_file_.isEmpty())
            Run(current_file_, Report::Summary_Line, current_layout_, current_channel_);
    });
    statistics_timer_ = new QTimer(this);
    statistics_timer_->setSingleShot(true);
    statistics_timer_->setInterval(Statistics_Pause_Ms);
    connect(statistics_timer_, &QTimer::timeout, this, &Form1::Update_Visible_Statistics);

    resize(Default_Size());
    resizeDocks({signal_dock_}, {Twips(Dock_Height)}, Qt::Vertical);
    // The docks' title bars are the style's: the client area keeps its height whatever they take.
    layout()->activate();
    if (const int short_by = Twips(Client_Height) - centralWidget()->height(); short_by > 0) {
        resize(width(), height() + short_by);
    }
    if (!settings_path_.isEmpty()) {
        const Loaded_Window_Settings loaded = Load_Window_Settings(settings_path_);
        settings_problem_ = loaded.problem;
        Apply_Settings(loaded.settings);
    }
    Update_Settings_Hint();
    edge_rising_->setFocus();
}

Form1::~Form1() = default;

QFont Form1::Font_Fitting_The_Layout() const {
    // The layout was drawn for a font whose "Multiply by:" is 780 units wide and whose check
    // box text fits 1695 units with its box. The default font, made smaller where it is wider
    // than that, keeps every text readable inside its place at the window's first size.
    QFont font = QApplication::font(this);
    const int label_room = Twips(780);
    const int check_room = Twips(1695 - 300);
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

int Form1::Twips(int twips) const {
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return static_cast<int>(twips * dpi / Twips_Per_Inch + 0.5);
}

QSize Form1::Default_Size() const {
    QSize size(Twips(Client_Width), Twips(Client_Height) + Twips(Dock_Height) +
                                        menuBar()->sizeHint().height() +
                                        statusBar()->sizeHint().height());
    // A screen too small for it (a large scale factor) gets a window that fits.
    if (const QScreen* shown_on = screen()) {
        size = size.boundedTo(shown_on->availableGeometry().size() * 0.9);
    }
    return size;
}

void Form1::Build_Menus() {
    // "&File" is the open command itself, as it always was: Alt+F gives the file dialog at
    // once. Everything else that concerns a capture is in the menu beside it.
    QAction* file_open = menuBar()->addAction(tr("&File"));
    file_open->setObjectName(QStringLiteral("File_Open"));
    file_open->setShortcut(QKeySequence::Open);
    connect(file_open, &QAction::triggered, this, &Form1::File_Open_Click);
    run_actions_ << file_open;
    QMenu* file = menuBar()->addMenu(tr("&Capture"));
    file->setObjectName(QStringLiteral("Capture_Menu"));
    QAction* import = file->addAction(tr("&Import…"), this, &Form1::Import_Click);
    import->setObjectName(QStringLiteral("Import"));
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    run_actions_ << import;
    recent_menu_ = file->addMenu(tr("Open &recent"));
    recent_menu_->setObjectName(QStringLiteral("Recent_Files"));
    QAction* run_again = file->addAction(tr("Run &again"), this, &Form1::Run_Again);
    run_again->setObjectName(QStringLiteral("Run_Again"));
    run_again->setShortcut(Qt::Key_F5);
    run_actions_ << run_again;
    file->addSeparator();
    QAction* save = file->addAction(tr("&Save chart as…"), this, &Form1::Save_Chart_As);
    save->setObjectName(QStringLiteral("Save_Chart"));
    save->setShortcut(QKeySequence::Save);
    QAction* copy_image =
        file->addAction(tr("&Copy chart as image"), chart_, &Rate_Chart::Copy_Image_To_Clipboard);
    copy_image->setObjectName(QStringLiteral("Copy_Chart"));
    copy_image->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QAction* copy_rates =
        file->addAction(tr("Copy ra&tes as text"), chart_, &Rate_Chart::Copy_Rates_To_Clipboard);
    copy_rates->setObjectName(QStringLiteral("Copy_Rates"));
    copy_rates->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("View_Menu"));
    auto* axis = new QActionGroup(this);
    axis_transition_ = view->addAction(tr("Rates against &transition number"));
    axis_time_ = view->addAction(tr("Rates against t&ime"));
    axis_transition_->setObjectName(QStringLiteral("Axis_Transition"));
    axis_time_->setObjectName(QStringLiteral("Axis_Time"));
    for (QAction* choice : {axis_transition_, axis_time_}) {
        choice->setCheckable(true);
        axis->addAction(choice);
    }
    axis_transition_->setChecked(true);
    connect(axis_time_, &QAction::toggled, this, [this](bool time) {
        chart_->Set_Axis_Kind(time ? Rate_Chart::Axis_Kind::Time
                                   : Rate_Chart::Axis_Kind::Transition);
        if (time && chart_->Axis() != Rate_Chart::Axis_Kind::Time) {
            Set_Summary(tr("This run gave no times to plot the rates against."), true);
        }
    });
    view->addSeparator();
    view->addAction(signal_dock_->toggleViewAction());
    view->addAction(statistics_dock_->toggleViewAction());
    view->addSeparator();
    // To a view from the keyboard: shown, in front of its tab neighbour, and focused.
    const auto go_to = [](QDockWidget* dock, QWidget* focus) {
        dock->show();
        dock->raise();
        focus->setFocus();
    };
    QAction* to_signal = view->addAction(tr("Go to the &signal"), this,
                                         [this, go_to] { go_to(signal_dock_, signal_); });
    to_signal->setShortcut(Qt::Key_F6);
    QAction* to_statistics = view->addAction(tr("Go to the statisti&cs"), this, [this, go_to] {
        go_to(statistics_dock_, statistics_->Table());
    });
    to_statistics->setShortcut(Qt::Key_F7);
    Add_Measure_Menu_Items(file, view);

    QAction* about = menuBar()->addAction(tr("&About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &Form1::About_Click);
}

void Form1::Build_Controls(QWidget* client) {
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(Twips(120), Twips(120), Twips(120), Twips(90));
    column->setSpacing(Twips(105));
    auto* frames = new QHBoxLayout;
    frames->setSpacing(Twips(105));
    column->addLayout(frames);

    const auto frame = [&](const char* name, const QString& title, int width_twips) {
        auto* box = Make<QGroupBox>(client, name, title);
        box->setMinimumHeight(Twips(1095));
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        frames->addWidget(box, width_twips);
        return box;
    };
    const auto grid_of = [this](QGroupBox* box) {
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(Twips(120), Twips(60), Twips(120), Twips(60));
        grid->setVerticalSpacing(Twips(60));
        return grid;
    };

    frame4_ = frame("Frame4", tr("Threshold:"), 2295);
    QGridLayout* thresholds = grid_of(frame4_);
    auto* label1 = Make<QLabel>(frame4_, "Label1", tr("&Upper:"));
    thr_upper_ = Make<QLineEdit>(frame4_, "Thr_Upper", QStringLiteral("4"));
    label1->setBuddy(thr_upper_);
    auto* label2 = Make<QLabel>(frame4_, "Label2", tr("&Lower:"));
    thr_lower_ = Make<QLineEdit>(frame4_, "Thr_Lower", QStringLiteral("1"));
    label2->setBuddy(thr_lower_);
    thresholds->addWidget(label1, 0, 0);
    thresholds->addWidget(thr_upper_, 0, 1);
    thresholds->addWidget(label2, 1, 0);
    thresholds->addWidget(thr_lower_, 1, 1);

    auto* frame3 = frame("Frame3", tr("Edge:"), 1215);
    QGridLayout* edges = grid_of(frame3);
    // Siblings in one frame: Qt makes the two an exclusive group.
    edge_rising_ = Make<QRadioButton>(frame3, "Edge_0", tr("Rising"));
    edge_rising_->setChecked(true);
    edge_falling_ = Make<QRadioButton>(frame3, "Edge_1", tr("Falling"));
    edges->addWidget(edge_rising_, 0, 0);
    edges->addWidget(edge_falling_, 1, 0);

    auto* frame2 = frame("Frame2", tr("Scaling:"), 1935);
    QGridLayout* scaling = grid_of(frame2);
    auto* label4 = Make<QLabel>(frame2, "Label4", tr("Multiply by:"));
    text1_ = Make<QLineEdit>(frame2, "Text1", QStringLiteral("30"));
    label4->setBuddy(text1_);
    scaling->addWidget(label4, 0, 0);
    scaling->addWidget(text1_, 0, 1);
    scaling->setRowStretch(1, 1);

    auto* frame1 = frame("Frame1", tr("Setting:"), 2055);
    QGridLayout* setting = grid_of(frame1);
    check1_ = Make<QCheckBox>(frame1, "Check1", tr("Generate *_out.csv"));
    setting->addWidget(check1_, 0, 0);
    setting->setRowStretch(1, 1);

    for (QLineEdit* box : {thr_upper_, thr_lower_, text1_}) {
        box->setMinimumWidth(Twips(450));
        connect(box, &QLineEdit::textEdited, this, &Form1::Settings_Edited);
    }
    connect(edge_rising_, &QRadioButton::toggled, this, &Form1::Settings_Edited);
    // The rate file is written by a run: ticking it runs the capture again to write it.
    connect(check1_, &QCheckBox::toggled, this, &Form1::Settings_Edited);

    settings_hint_ = Make<QLabel>(client, "Settings_Hint");
    settings_hint_->setWordWrap(true);
    settings_hint_->setVisible(false);
    column->addWidget(settings_hint_);

    chart_ = new Rate_Chart(client);
    chart_->setMinimumSize(Twips(3000), Twips(1500));
    column->addWidget(chart_, 1);
    connect(chart_, &Rate_Chart::Save_Image_Requested, this, &Form1::Save_Chart_As);
    connect(chart_, &Rate_Chart::Visible_Range_Changed, this,
            [this] { statistics_timer_->start(); });
    connect(chart_, &Rate_Chart::Point_Clicked, this, &Form1::Show_Transition_In_Signal);
    connect(chart_, &Rate_Chart::Readout_Changed, this, &Form1::Show_Hover_Text);

    // The lower threshold comes before the upper one, as the tab indexes say.
    setTabOrder(edge_rising_, edge_falling_);
    setTabOrder(edge_falling_, text1_);
    setTabOrder(text1_, thr_lower_);
    setTabOrder(thr_lower_, thr_upper_);
    setTabOrder(thr_upper_, chart_);
    setTabOrder(chart_, check1_);
}

void Form1::Build_Docks() {
    signal_ = new Signal_View(this);
    signal_->setMinimumHeight(Twips(900));
    signal_dock_ = new QDockWidget(tr("Signal"), this);
    signal_dock_->setObjectName(QStringLiteral("Signal_Dock"));
    signal_dock_->setWidget(signal_);
    addDockWidget(Qt::BottomDockWidgetArea, signal_dock_);
    connect(signal_, &Signal_View::Readout_Changed, this, &Form1::Show_Hover_Text);

    statistics_ = new Statistics_Panel(this);
    statistics_dock_ = new QDockWidget(tr("Statistics"), this);
    statistics_dock_->setObjectName(QStringLiteral("Statistics_Dock"));
    statistics_dock_->setWidget(statistics_);
    addDockWidget(Qt::BottomDockWidgetArea, statistics_dock_);
    tabifyDockWidget(signal_dock_, statistics_dock_);
    signal_dock_->raise();
    const auto show_cursors = [this] {
        QString readout = chart_->Cursor_Readout();
        const QString signal_readout = signal_->Cursor_Readout();
        if (!signal_readout.isEmpty()) {
            readout += (readout.isEmpty() ? QString() : QStringLiteral("\n")) + tr("Signal: ") +
                       signal_readout;
        }
        statistics_->Show_Cursors(readout);
    };
    connect(chart_, &Rate_Chart::Cursors_Changed, this, show_cursors);
    connect(signal_, &Signal_View::Cursors_Changed, this, show_cursors);

    // Rates against time and the signal share their time axis: a zoom or pan of one is the
    // other's too.
    const auto follow = [this](QCPAxis* to) {
        return [this, to](const QCPRange& range) {
            if (syncing_time_ || chart_->Axis() != Rate_Chart::Axis_Kind::Time) return;
            syncing_time_ = true;
            to->setRange(range);
            to->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
            syncing_time_ = false;
        };
    };
    connect(chart_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            follow(signal_->xAxis));
    connect(signal_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            follow(chart_->xAxis));
    Build_Measure_Docks();
}

void Form1::Apply_Settings(const Window_Settings& settings) {
    kept_ = settings;
    thr_upper_->setText(settings.upper_threshold);
    thr_lower_->setText(settings.lower_threshold);
    (settings.falling ? edge_falling_ : edge_rising_)->setChecked(true);
    text1_->setText(settings.multiplier);
    check1_->setChecked(settings.rate_file);
    measure_->Set_Texts(settings.measure);
    (settings.rate_axis_time ? axis_time_ : axis_transition_)->setChecked(true);
    geometry_restored_ = !settings.geometry.isEmpty() && restoreGeometry(settings.geometry);
    if (!geometry_restored_) resize(Default_Size());
    if (!settings.window_state.isEmpty()) restoreState(settings.window_state);
    Rebuild_Recent_Menu();
}

Window_Settings Form1::Current_Settings() const {
    Window_Settings settings = kept_;
    settings.upper_threshold = thr_upper_->text();
    settings.lower_threshold = thr_lower_->text();
    settings.falling = edge_falling_->isChecked();
    settings.multiplier = text1_->text();
    settings.rate_file = check1_->isChecked();
    settings.measure = measure_->Texts();
    settings.rate_axis_time = axis_time_->isChecked();
    settings.geometry = saveGeometry();
    settings.window_state = saveState();
    return settings;
}

void Form1::Store_Settings() {
    if (settings_path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(settings_path_).absolutePath());
    Save_Window_Settings(settings_path_, Current_Settings());
}

void Form1::closeEvent(QCloseEvent* event) {
    Store_Settings();
    QMainWindow::closeEvent(event);
}

void Form1::Rebuild_Recent_Menu() {
    recent_menu_->clear();
    int number = 0;
    for (const QString& path : kept_.recent_files) {
        ++number;
        const QString text = QStringLiteral("&%1 %2")
                                 .arg(number % 10)
                                 .arg(QDir::toNativeSeparators(path).replace(QLatin1Char('&'),
                                                                             QStringLiteral("&&")));
        QAction* item = recent_menu_->addAction(text, this, [this, path] { Open_Capture(path); });
        item->setData(path);
    }
    recent_menu_->setEnabled(!kept_.recent_files.isEmpty() && !Run_In_Progress());
    if (!kept_.recent_files.isEmpty()) {
        recent_menu_->addSeparator();
        recent_menu_->addAction(tr("&Clear the list"), this, [this] {
            kept_.recent_files.clear();
            Rebuild_Recent_Menu();
        });
    }
}

QString Form1::Extract_File_Name(const QString& in_file_name) {
    return QString::fromStdString(kiravo::Extract_File_Name(in_file_name.toStdString()));
}

void Form1::Init_MSChart1() {
    chart_->Init_MSChart1();
}

Run_Settings Form1::Read_Run_Settings() const {
    Run_Settings settings;
    settings.upper_threshold = thr_upper_->text().toStdString();
    settings.lower_threshold = thr_lower_->text().toStdString();
    settings.polarity = edge_rising_->isChecked() ? Edge_Polarity::Rising : Edge_Polarity::Falling;
    settings.multiplier = text1_->text().toStdString();
    settings.rate_file = check1_->isChecked();
    return settings;
}

void Form1::File_Open_Click() {
    const QString path =
        dialogs_.Choose_Capture(this, QString::fromLatin1(Capture_Filters), kept_.last_folder);
    if (path.isEmpty()) return;  // cancelled: nothing changes
    Open_Capture(path);
}

void Form1::Open_Capture(const QString& path) {
    // A start that is plainly another layout gets the import dialog, not the error that the
    // capture's own reading would give. Anything that cannot be looked at first (a pipe, a
    // device, a file that cannot be opened) goes to the run, which says what is wrong.
    std::string start;
    try {
        start = Read_Detection_Start(QFile::encodeName(path).toStdString());
    } catch (const std::exception&) {
        Run(path, Report::Done_Box, Capture_Layout());
        return;
    }
    if (Format_Of_Content(start) != Capture_Format::Text) {
        Import_Binary(path);
        return;
    }
    if (!Looks_Like_Other_Layout(start)) {
        Run(path, Report::Done_Box, Capture_Layout());
        return;
    }
    const Layout_Guess guess = Detect_Layout(start);
    Import(path, start,
           guess.layout.records == Layout::Records::Lines ? guess.layout : guess.as_lines,
           tr("\"%1\" is not in the capture's own layout. %2")
               .arg(Extract_File_Name(path), QString::fromStdString(guess.reason)));
}

void Form1::Import_Click() {
    const QString path =
        dialogs_.Choose_Capture(this, QString::fromLatin1(Capture_Filters), kept_.last_folder);
    if (path.isEmpty()) return;
    std::string start;
    try {
        start = Read_Detection_Start(QFile::encodeName(path).toStdString());
    } catch (const std::exception& error) {
        dialogs_.Show_Message(this, QString::fromUtf8(error.what()),
                              Dialogs::Message_Kind::Warning);
        return;
    }
    if (Format_Of_Content(start) != Capture_Format::Text) {
        Import_Binary(path);
        return;
    }
    const Layout_Guess guess = Detect_Layout(start);
    Layout layout = guess.layout.records == Layout::Records::Lines ? guess.layout : guess.as_lines;
    QString note = QString::fromStdString(guess.reason);
    // When the guess is unsure, the layout that worked last time is the better start.
    if (!guess.sure && kept_.has_import_layout) {
        layout = kept_.import_layout;
        note += tr(" The fields show the layout used last time.");
    }
    Import(path, start, layout, note);
}

void Form1::Import(const QString& path, const std::string& start, const Layout& layout,
                   const QString& note) {
    Import_Dialog dialog(this, path, start, layout, note);
    if (!dialogs_.Confirm_Import(dialog)) return;
    kept_.import_layout = dialog.Chosen_Layout();
    kept_.has_import_layout = true;
    Run(path, Report::Done_Box, kept_.import_layout);
}

void Form1::Import_Binary(const QString& path) {
    Capture_Description description;
    try {
        description = Describe_Capture(QFile::encodeName(path).toStdString());
    } catch (const Analysis_Error&) {
        // The run says what is wrong with it, as for any capture it cannot read.
        Run(path, Report::Done_Box, Capture_Layout());
        return;
    }
    const bool same_file = path == current_file_ && current_channel_ > 0;
    Import_Dialog dialog(this, path, description, same_file ? current_channel_ : 1, QString());
    if (!dialogs_.Confirm_Import(dialog)) return;
    Run(path, Report::Done_Box, Capture_Layout(), dialog.Chosen_Channel());
}

void Form1::Open_Capture_With_Layout(const QString& path, const Layout& layout) {
    Run(path, Report::Done_Box, layout);
}

void Form1::Run_Again() {
    if (current_file_.isEmpty()) {
        Set_Summary(tr("Nothing to run again: open a capture first."), false);
        return;
    }
    Run(current_file_, Report::Summary_Line, current_layout_, current_channel_);
}

void Form1::Settings_Edited() {
    Update_Settings_Hint();
    if (current_file_.isEmpty()) return;
    if (Run_In_Progress()) {
        // The run took its settings at its start. A re-run of the settings gives way to the
        // newer ones at once; a file the user opened is read to its end, then run again.
        run_again_after_this_ = true;
        if (running_report_ == Report::Summary_Line) controller_->Cancel();
        Set_Summary(tr("Settings changed: %1 runs again with them when this run ends.")
                        .arg(Extract_File_Name(current_file_)),
                    false);
        return;
    }
    rerun_timer_->start();
    Set_Summary(tr("Settings changed: %1 runs again in a moment (Esc: not now).")
                    .arg(Extract_File_Name(current_file_)),
                false);
}

void Form1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Run_In_Progress()) {
        Cancel_Run();
        return;
    }
    if (event->key() == Qt::Key_Escape && rerun_timer_->isActive()) {
        rerun_timer_->stop();
        Set_Summary(tr("Not run again; F5 runs it with the new settings."), false);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool cursor_key =
        key->key() == Qt::Key_A || key->key() == Qt::Key_B || key->key() == Qt::Key_Escape;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!cursor_key || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        widget == nullptr || widget->window() != this ||
        // The menu bar in keyboard use keeps its keys (Esc leaves it).
        qobject_cast<QMenuBar*>(widget) != nullptr ||
        QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr) {
        return QMainWindow::eventFilter(watched, event);
    }
    QCustomPlot* under_mouse = nullptr;
    for (QCustomPlot* plot :
         {static_cast<QCustomPlot*>(chart_), static_cast<QCustomPlot*>(signal_)}) {
        if (plot->isVisible() && plot->rect().contains(plot->mapFromGlobal(QCursor::pos()))) {
            under_mouse = plot;
        }
    }
    if (under_mouse == nullptr) return QMainWindow::eventFilter(watched, event);
    // The chart takes the key: a field with the focus must not see it (it would type "a").
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (watched == under_mouse) return false;  // its own key handling places the cursor
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(under_mouse, &copy);
    return true;
}

void Form1::Cancel_Run() {
    if (!Run_In_Progress()) return;
    // Stopped by the user: not to be run again by a setting changed meanwhile either.
    run_again_after_this_ = false;
    controller_->Cancel();
    cancel_->setEnabled(false);
    Set_Summary(tr("Cancelling the reading of %1…").arg(Extract_File_Name(current_file_)), false);
}

void Form1::Set_Run_Actions_Enabled(bool enabled) {
    for (QAction* action : run_actions_) action->setEnabled(enabled);
    recent_menu_->setEnabled(enabled && !kept_.recent_files.isEmpty());
}

void Form1::Show_Progress(std::uint64_t consumed, std::uint64_t size) {
    if (size == 0) {
        progress_->setRange(0, 0);  // a pipe or a device: no end to show
        return;
    }
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(
        std::min(999.0, 1000.0 * static_cast<double>(consumed) / static_cast<double>(size))));
}

void Form1::Run(const QString& in_file_name, Report report, const Layout& layout, int channel) {
    if (Run_In_Progress()) {
        Set_Summary(tr("%1 is still being read: wait for it to end, or Cancel it (Esc) first.")
                        .arg(Extract_File_Name(current_file_)),
                    true);
        return;
    }
    // Bad measurement options: the hint says why, and nothing runs with them.
    const Measure_Reading measure = Read_Measure();
    if (!measure.problem.isEmpty()) {
        rerun_timer_->stop();
        Set_Summary(measure.problem, true);
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, measure.problem, Dialogs::Message_Kind::Warning);
        }
        return;
    }
    rerun_timer_->stop();
    run_again_after_this_ = false;
    running_report_ = report;
    // The last run's cursors measured the last run's figures.
    chart_->Clear_Cursors();
    signal_->Clear_Cursors();
    statistics_->Show_Cursors(QString());
    statusBar()->clearMessage();
    current_file_ = in_file_name;
    current_layout_ = layout;
    current_channel_ = channel;
    if (QFileInfo(in_file_name).isFile()) {
        kept_.Add_Recent(QFileInfo(in_file_name).absoluteFilePath());
        kept_.last_folder = QFileInfo(in_file_name).absolutePath();
        Rebuild_Recent_Menu();
    }
    // The controller of the last run may still be delivering its end: it goes when that is done.
    if (controller_) controller_.release()->deleteLater();
    host_ = std::make_unique<Window_Run_Host>(
        *this, *chart_,
        [this](std::uint64_t consumed, std::uint64_t size) { Show_Progress(consumed, size); });
    controller_ = std::make_unique<Run_Controller>(*host_);
    connect(controller_.get(), &Run_Controller::Ended, this, &Form1::Run_Ended);

    Run_Options options;
    options.threads = std::max(1U, std::thread::hardware_concurrency());  // one per core
    options.layout = layout;
    options.channel = channel;
    // Often enough that Cancel is heard soon on a slow pipe too; a call costs next to nothing.
    options.progress_interval_bytes = std::uint64_t{64} << 10;
    run_measure_ = measure.options;
    run_measured_ = measure.any_given;
    options.measure = measure.options;
    Measure_Report report_wanted;  // the controller keeps its own: this only asks for one
    if (measure.any_given) options.measure_report = &report_wanted;
    Set_Run_Actions_Enabled(false);
    progress_->setRange(0, 0);
    cancel_->setEnabled(true);
    progress_timer_->start();
    Set_Summary(tr("Reading %1…").arg(Extract_File_Name(in_file_name)), false);
    controller_->Start(QFile::encodeName(in_file_name).toStdString(), Read_Run_Settings(), options);
}

void Form1::Run_Ended(const Run_Controller::Outcome& outcome) {
    progress_timer_->stop();
    progress_->hide();
    cancel_->hide();
    Set_Run_Actions_Enabled(true);
    const QString in_file_name = current_file_;
    const QString name = Extract_File_Name(in_file_name);
    const Report report = running_report_;
    Window_Run_Host& host = *host_;
    // The signal of this run replaces the last one's only where this run reset the chart:
    // before that it had read nothing that the views show.
    if (host.Chart_Was_Reset()) {
        records_.reset();  // of the capture shown before
        if (outcome.abandoned) {
            outline_.Clear();  // still the run's to write: none of it can be shown
        } else {
            outline_ = std::move(controller_->Outline());
        }
    }
    if (outcome.succeeded) {
        Give_Chart_Its_Times(host.Transition_Times());
        Show_Signal(host.Transition_Times(), host.Transition_Values());
        Update_Statistics();
        Show_Measurements(true);
        Label_Views(name, false);
        if (report == Report::Summary_Line) Set_Summary(host.Done_Message(), false);
        Show_Run_Result(in_file_name, outcome.summary, report);
        // The views are drawn before the box that ends the run is shown.
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, host.Done_Message(), Dialogs::Message_Kind::Plain);
        }
        Warn_If_Not_A_Capture(in_file_name, outcome.summary, report);
    } else {
        if (host.Chart_Was_Reset()) {
            // The chart shows what this run charted before it ended, and nothing of an earlier
            // run; so do the other views.
            chart_->Show_Points_So_Far();
            Give_Chart_Its_Times(host.Transition_Times());
            Show_Signal(host.Transition_Times(), host.Transition_Values());
            Update_Statistics();
            Show_Measurements(!outcome.abandoned);
            Label_Views(name, false);
        } else if (!shown_source_.isEmpty()) {
            Label_Views(shown_source_, true);
        }
        // A recent file that has gone is of no more use in the list.
        if (!QFileInfo(in_file_name).isFile() &&
            kept_.recent_files.removeAll(QFileInfo(in_file_name).absoluteFilePath()) > 0) {
            Rebuild_Recent_Menu();
        }
        QString text = outcome.failure;
        if (views_from_earlier_run_) {
            text += tr(" The views still show %1, from an earlier run.").arg(shown_source_);
        }
        Set_Summary(text, true);
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, outcome.failure, Dialogs::Message_Kind::Warning);
        }
    }
    emit Run_Finished();
    if (run_again_after_this_ && !Run_In_Progress()) {
        run_again_after_this_ = false;
        Run(current_file_, Report::Summary_Line, current_layout_, current_channel_);
    }
}

void Form1::Show_Hover_Text(const QString& text) {
    if (text.isEmpty()) {
        statusBar()->clearMessage();
        return;
    }
    // Under another file's name in the title, the figures say whose they are.
    statusBar()->showMessage(
        views_from_earlier_run_ ? tr("%1 (an earlier run): %2").arg(shown_source_, text) : text);
}

void Form1::Label_Views(const QString& source, bool from_earlier_run) {
    shown_source_ = source;
    views_from_earlier_run_ = from_earlier_run;
    const QString note =
        from_earlier_run ? tr("%1 (an earlier run: the last one failed)").arg(source) : source;
    chart_->Set_Source_Note(note, from_earlier_run);
    signal_->Set_Source_Note(note, from_earlier_run);
    statistics_->Set_Source_Note(note, from_earlier_run);
}

void Form1::Show_Run_Result(const QString& in_file_name, const Run_Summary& summary,
                            Report report) {
    const QString name = Extract_File_Name(in_file_name);
    QString text = tr("%1: %2 records read, %3 transitions")
                       .arg(name)
                       .arg(summary.records)
                       .arg(summary.transitions);
    if (summary.non_numeric_fields == 0) {
        text += tr(", every field a number.");
    } else {
        text += tr(", %1 fields not numbers (read as 0), the first in record %2.")
                    .arg(summary.non_numeric_fields)
                    .arg(summary.first_non_numeric_record);
    }
    if (check1_->isChecked()) {
        text += tr(" Rates written to %1.")
                    .arg(QDir::toNativeSeparators(QString::fromStdString(
                        Rate_File_Path(QFile::encodeName(in_file_name).toStdString()))));
    }
    if (report == Report::Summary_Line) text = summary_->text() + QStringLiteral(" — ") + text;
    // A record has two fields: more fields that are not numbers than records means most.
    Set_Summary(text, summary.non_numeric_fields > summary.records);
}

void Form1::Warn_If_Not_A_Capture(const QString& in_file_name, const Run_Summary& summary,
                                  Report report) {
    if (summary.non_numeric_fields <= summary.records || report != Report::Done_Box) return;
    dialogs_.Show_Message(
        this,
        tr("\"%1\" does not look like a capture: %2 of its %3 fields were not numbers (the "
           "first in record %4). Is it the file you meant, or does it need File → Import?")
            .arg(Extract_File_Name(in_file_name))
            .arg(summary.non_numeric_fields)
            .arg(2 * summary.records)
            .arg(summary.first_non_numeric_record),
        Dialogs::Message_Kind::Warning);
}

void Form1::Give_Chart_Its_Times(const std::vector<double>& transition_times) {
    // The chart's points are transitions 2, 3, ...: the dates after the first one's.
    const auto points = static_cast<std::size_t>(chart_->Model().Points().size());
    std::vector<double> times;
    if (transition_times.size() > points) {
        times.assign(transition_times.begin() + 1,
                     transition_times.begin() + 1 + static_cast<std::ptrdiff_t>(points));
    }
    chart_->Set_Point_Times(std::move(times), tr("Time"));
    chart_->Set_Axis_Kind(axis_time_->isChecked() ? Rate_Chart::Axis_Kind::Time
                                                  : Rate_Chart::Axis_Kind::Transition);
}

void Form1::Show_Signal(const std::vector<double>& times, const std::vector<double>& values) {
    std::vector<Signal_View::Stretch> stretches;
    stretches.reserve(outline_.Buckets().size());
    for (const Signal_Bucket& bucket : outline_.Buckets()) {
        stretches.push_back(
            {bucket.first_time, bucket.last_time, bucket.min_value, bucket.max_value});
    }
    signal_->Set_Signal(std::move(stretches));
    signal_->Set_Thresholds(Number_In(thr_upper_->text()), Number_In(thr_lower_->text()));
    signal_->Set_Transitions(times, values);
    signal_->Show_All();
}

Signal_Records* Form1::Records_Of_Shown() {
    // After a failed run the views show an earlier capture than current_file_.
    if (records_ == nullptr && !views_from_earlier_run_) {
        try {
            records_ = std::make_unique<Signal_Records>(
                QFile::encodeName(current_file_).toStdString(), current_layout_, current_channel_);
        } catch (const Analysis_Error&) {
            return nullptr;  // the capture went away: the band stays
        }
    }
    return records_.get();
}

void Form1::Show_Signal_Detail() {
    // Few enough records to read again on the window's thread (1.7 MB of text, 30 ms at most):
    // below this a stretch of the outline may be wider than a pixel column.
    constexpr std::int64_t Most_Detail_Records = 100000;
    const QCPRange shown = signal_->xAxis->range();
    const auto& buckets = outline_.Buckets();
    const Signal_Bucket* first = nullptr;
    std::int64_t records = 0;
    bool coarse = false;
    for (const Signal_Bucket& bucket : buckets) {
        if (bucket.last_time < shown.lower || bucket.first_time > shown.upper) continue;
        if (first == nullptr) first = &bucket;
        records += bucket.records;
        coarse |= bucket.records > 1;
    }
    if (Run_In_Progress() || first == nullptr || !coarse || !QFileInfo(current_file_).isFile()) {
        signal_->Set_Detail({});
        return;
    }
    Signal_Records* reader = Records_Of_Shown();
    if (reader == nullptr) {
        signal_->Set_Detail({});
        return;
    }
    const auto end_of = [&buckets](std::size_t index) {
        return index + 1 < buckets.size() ? buckets[index + 1].first_offset : 0;
    };
    try {
        if (records > Most_Detail_Records) {
            signal_->Set_Detail({});
            // The stretches that hold a column bound: their records, each in its own column.
            // A turn at a time, so that the window answers between them; no more in all for
            // one span than the view keeps, or a very long capture would read for ever.
            constexpr std::size_t Records_Per_Turn = std::size_t{1} << 17;
            std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> given;
            std::size_t taken = 0;
            bool more = false;
            for (const std::size_t index : signal_->Unread_Stretches()) {
                if (index >= buckets.size()) continue;
                const Signal_Bucket& bucket = buckets[index];
                const auto records_there = static_cast<std::size_t>(bucket.records);
                if (reread_in_span_ + records_there > Signal_View::Most_Kept_Records) break;
                if (taken > 0 && taken + records_there > Records_Per_Turn) {
                    more = true;
                    break;
                }
                taken += records_there;
                reread_in_span_ += records_there;
                std::vector<std::pair<double, double>> points;
                points.reserve(static_cast<std::size_t>(bucket.records));
                for (const Sample& sample : reader->Read(bucket, bucket.records, end_of(index))) {
                    points.emplace_back(sample.time, sample.value);
                }
                given.emplace_back(index, std::move(points));
            }
            if (!given.empty()) signal_->Set_Stretch_Records(std::move(given));
            if (more) {
                QTimer::singleShot(0, this, [this] {
                    if (!detail_timer_->isActive()) Show_Signal_Detail();
                });
            }
            return;
        }
        const std::vector<Sample> samples = reader->Read(*first, records);
        std::vector<std::pair<double, double>> points;
        points.reserve(samples.size());
        for (const Sample& sample : samples) points.emplace_back(sample.time, sample.value);
        signal_->Set_Detail(points);
    } catch (const Analysis_Error&) {
        records_.reset();
        signal_->Set_Detail({});  // the capture went away: the band stays
    }
}

void Form1::Show_Transition_In_Signal(qsizetype index) {
    const auto& points = chart_->Model().Points();
    if (index < 0 || index >= points.size()) return;
    signal_dock_->show();
    signal_dock_->raise();
    const auto n = static_cast<qint64>(points[index].key);
    const auto time = chart_->Time_Of(index);
    if (signal_->Is_Empty() || !time) {
        Set_Summary(tr("Transition %1: this run gave the signal view nothing to show.").arg(n),
                    false);
        return;
    }
    // Its interval and the next one on either side, so both neighbours are in view.
    double half_width = 0.0;
    for (qsizetype neighbour : {index - 1, index + 1}) {
        if (const auto other = chart_->Time_Of(neighbour)) {
            half_width = std::max(half_width, 1.5 * std::abs(*other - *time));
        }
    }
    signal_->Show_Time(*time, half_width);
    Set_Summary(tr("Transition %1 at time %2, rate %3: cursor A marks it in the signal view.")
                    .arg(n)
                    .arg(QString::number(*time, 'g', 10))
                    .arg(QString::number(points[index].value, 'g', 8)),
                false);
}

void Form1::Update_Statistics() {
    whole_run_ = Compute_Rate_Statistics(chart_->All_Rates());
    Update_Visible_Statistics();
}

void Form1::Update_Visible_Statistics() {
    const std::vector<double> visible = chart_->Visible_Rates();
    // The whole run in view (the usual case after a run): its figures are known already.
    if (static_cast<std::int64_t>(visible.size()) == whole_run_.count) {
        statistics_->Show(whole_run_, whole_run_);
        return;
    }
    statistics_->Show(whole_run_, Compute_Rate_Statistics(visible));
}

void Form1::Update_Settings_Hint() {
    QStringList hints;
    const auto upper = Number_In(thr_upper_->text());
    const auto lower = Number_In(thr_lower_->text());
    if (upper && lower && *upper < *lower) {
        hints << tr("Upper (%1) is below lower (%2): accepted, but a transition then needs the "
                    "signal to pass the two the other way round.")
                     .arg(thr_upper_->text(), thr_lower_->text());
    }
    const auto multiplier = Number_In(text1_->text());
    if (multiplier && *multiplier == 0.0) {
        hints << tr("A multiplier of 0 makes every scaled rate 0.");
    }
    if (const Measure_Reading measure = Read_Measure(); !measure.problem.isEmpty()) {
        hints << measure.problem + tr(" Nothing runs until it is mended.");
    }
    settings_hint_->setText(hints.isEmpty() ? QString()
                                            : QStringLiteral("⚠ ") + hints.join(QLatin1Char(' ')));
    settings_hint_->setVisible(!hints.isEmpty());
}

void Form1::Set_Summary(const QString& text, bool warning) {
    summary_->setText(warning ? QStringLiteral("⚠ ") + text : text);
    summary_->setProperty("warning", warning);
    summary_->setToolTip(summary_->text());
}

QString Form1::Summary_Text() const {
    return summary_->text();
}

void Form1::About_Click() {
    dialogs_.Show_Message(this, QString::fromUtf8(About_Text), Dialogs::Message_Kind::Information);
}

QString Form1::Suggested_Chart_Path() const {
    // Beside the capture it shows, named after it; before any run, in the last folder used.
    if (!shown_source_.isEmpty() && !current_file_.isEmpty()) {
        const QFileInfo capture(current_file_);
        const QString name = views_from_earlier_run_ ? shown_source_ : capture.fileName();
        return QDir(capture.absolutePath())
            .filePath(QFileInfo(name).completeBaseName() + QStringLiteral("_rates.png"));
    }
    const QString folder = kept_.last_folder.isEmpty() ? QDir::homePath() : kept_.last_folder;
    return QDir(folder).filePath(QStringLiteral("rates.png"));
}

void Form1::Save_Chart_As() {
    const Dialogs::Export_Choice choice =
        dialogs_.Choose_Export(this, Export_Filters(), chart_->size(), Suggested_Chart_Path());
    if (choice.path.isEmpty()) return;
    const std::string error =
        Export_Chart(*chart_, choice.path, choice.size.width(), choice.size.height(), choice.scale);
    if (!error.empty()) {
        dialogs_.Show_Message(this, QString::fromStdString(error), Dialogs::Message_Kind::Warning);
        return;
    }
    Set_Summary(tr("Chart saved as %1.").arg(QDir::toNativeSeparators(choice.path)), false);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void Form1::dropEvent(QDropEvent* event) {
    if (Run_In_Progress()) {
        Set_Summary(tr("%1 is still being read: drop the file again when it ends, or Cancel it.")
                        .arg(Extract_File_Name(current_file_)),
                    true);
        return;
    }
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        event->acceptProposedAction();
        // After the drop has ended, so the program it came from is not held by our run.
        const QString path = url.toLocalFile();
        QTimer::singleShot(0, this, [this, path] { Open_Capture(path); });
        return;
    }
}

}  // namespace kiravo
