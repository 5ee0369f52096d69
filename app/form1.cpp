#include "app/form1.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"
#include "analysis/output/file_names.h"
#include "app/dialogs.h"
#include "app/window_run_host.h"
#include "chart/rate_chart.h"

namespace kiravo {

namespace {

constexpr int Client_Width = 8055;
constexpr int Client_Height = 5025;
constexpr int Twips_Per_Inch = 1440;

const char* const Capture_Filters = "csv files(*.csv);;All Files(*.*)";
const char* const About_Text = "\u00A9 2026\nThe Kiravo developers";

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* widget = new Widget(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

Form1::Form1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kiravo"));
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/kiravo/kiravo-%1.png").arg(size));
    setWindowIcon(icon);

    QAction* file_open = menuBar()->addAction(tr("&File"));
    file_open->setObjectName(QStringLiteral("File_Open"));
    connect(file_open, &QAction::triggered, this, &Form1::File_Open_Click);
    QAction* about = menuBar()->addAction(tr("&About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &Form1::About_Click);

    setFont(Font_Fitting_The_Layout());
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(Twips(0, 0, Client_Width, Client_Height).size());
    setCentralWidget(client);
    Build_Controls(client);
    // The border is fixed: the window cannot be resized.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    edge_rising_->setFocus();
}

QFont Form1::Font_Fitting_The_Layout() const {
    // The layout was drawn for a font whose "Multiply by:" is 780 units wide and whose check
    // box text fits 1695 units with its box. The default font, made smaller where it is wider
    // than that, keeps every text readable inside its place.
    QFont font = QApplication::font(this);
    const int label_room = Twips(0, 0, 780, 0).width();
    const int check_room = Twips(0, 0, 1695 - 300, 0).width();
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

QRect Form1::Twips(int left, int top, int width, int height) const {
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    auto px = [dpi](int twips) { return static_cast<int>(twips * dpi / Twips_Per_Inch + 0.5); };
    return {px(left), px(top), px(width), px(height)};
}

void Form1::Build_Controls(QWidget* client) {
    auto place_label = [this](QLabel* label, int left, int top) {
        label->move(Twips(left, top, 0, 0).topLeft());
        label->adjustSize();  // labels size themselves to their text
    };

    frame4_ = Make<QGroupBox>(client, "Frame4", tr("Threshold:"));
    frame4_->setGeometry(Twips(120, 120, 2295, 1095));
    place_label(Make<QLabel>(frame4_, "Label1", tr("Upper:")), 120, 320);
    thr_upper_ = Make<QLineEdit>(frame4_, "Thr_Upper", QStringLiteral("4"));
    thr_upper_->setGeometry(Twips(840, 240, 1215, 285));
    place_label(Make<QLabel>(frame4_, "Label2", tr("Lower:")), 120, 740);
    thr_lower_ = Make<QLineEdit>(frame4_, "Thr_Lower", QStringLiteral("1"));
    thr_lower_->setGeometry(Twips(840, 720, 1215, 285));

    auto* frame3 = Make<QGroupBox>(client, "Frame3", tr("Edge:"));
    frame3->setGeometry(Twips(2520, 120, 1215, 1095));
    // Siblings in one frame: Qt makes the two an exclusive group.
    edge_rising_ = Make<QRadioButton>(frame3, "Edge_0", tr("Rising"));
    edge_rising_->setGeometry(Twips(240, 320, 855, 255));
    edge_rising_->setChecked(true);
    edge_falling_ = Make<QRadioButton>(frame3, "Edge_1", tr("Falling"));
    edge_falling_->setGeometry(Twips(240, 680, 855, 255));

    auto* frame2 = Make<QGroupBox>(client, "Frame2", tr("Scaling:"));
    frame2->setGeometry(Twips(3840, 120, 1935, 1095));
    place_label(Make<QLabel>(frame2, "Label4", tr("Multiply by:")), 120, 315);
    text1_ = Make<QLineEdit>(frame2, "Text1", QStringLiteral("30"));
    text1_->setGeometry(Twips(1080, 240, 615, 285));

    auto* frame1 = Make<QGroupBox>(client, "Frame1", tr("Setting:"));
    frame1->setGeometry(Twips(5880, 120, 2055, 1095));
    check1_ = Make<QCheckBox>(frame1, "Check1", tr("Generate *_out.csv"));
    check1_->setGeometry(Twips(120, 240, 1695, 375));

    chart_ = new Rate_Chart(client);
    chart_->setGeometry(Twips(120, 1320, 7815, 3615));
    connect(chart_, &Rate_Chart::Save_Image_Requested, this, &Form1::Save_Chart_Image);

    // The lower threshold comes before the upper one, as the tab indexes say.
    setTabOrder(edge_rising_, edge_falling_);
    setTabOrder(edge_falling_, text1_);
    setTabOrder(text1_, thr_lower_);
    setTabOrder(thr_lower_, thr_upper_);
    setTabOrder(thr_upper_, chart_);
    setTabOrder(chart_, check1_);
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
    const QString path = dialogs_.Choose_Capture(this, QString::fromLatin1(Capture_Filters));
    if (path.isEmpty()) return;  // cancelled: nothing changes
    Extract_Transitions(path);
}

void Form1::Extract_Transitions(const QString& in_file_name) {
    Window_Run_Host host(*this, *chart_, dialogs_, Extract_File_Name(in_file_name));
    QString failure;
    try {
        Run_Options options;
        options.threads = std::max(1U, std::thread::hardware_concurrency());  // one per core
        kiravo::Extract_Transitions(QFile::encodeName(in_file_name).toStdString(),
                                    Read_Run_Settings(), host, options);
        return;
    } catch (const Analysis_Error& error) {
        failure = QString::fromUtf8(error.what());
    } catch (const std::bad_alloc&) {
        failure = tr("Not enough memory to finish reading \"%1\".").arg(in_file_name);
    }
    host.Close_Progress();
    // The chart shows what this run charted before it ended, and nothing of an earlier run.
    if (host.Chart_Was_Reset()) chart_->Show_Points_So_Far();
    dialogs_.Show_Message(this, failure, Dialogs::Message_Kind::Warning);
}

void Form1::About_Click() {
    dialogs_.Show_Message(this, QString::fromUtf8(About_Text), Dialogs::Message_Kind::Information);
}

void Form1::Save_Chart_Image() {
    const QString path = dialogs_.Choose_Image_Path(this);
    if (path.isEmpty()) return;
    if (!chart_->Save_Image(path)) {
        dialogs_.Show_Message(this, tr("Cannot save the chart as \"%1\".").arg(path),
                              Dialogs::Message_Kind::Warning);
    }
}

}  // namespace kiravo
