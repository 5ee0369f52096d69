// The window beyond its first form: settings kept between starts, the summary line, re-runs,
// drops, the hover readout, the cursors, the statistics, exports, the time axis, a dark
// palette, the signal view and dense series.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "analysis/core/number_text.h"
#include "app/form1.h"
#include "app/import_dialog.h"
#include "app/statistics_panel.h"
#include "app/window_settings.h"
#include "chart/rate_chart.h"
#include "chart/signal_pyramid.h"
#include "chart/signal_view.h"
#include "fake_dialogs.h"
#include "support/binary_captures.h"

using kiravo::Dialogs;
using kiravo::Form1;
using kiravo::Plot_Cursors;
using kiravo::Rate_Chart;
using kiravo::Signal_View;
using kiravo::test::Fake_Dialogs;

namespace {

const QString Example = QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv");

// Eight records a pulse, four low and four high, `step` apart: a transition every 8 steps.
QString Capture_Of_Pulses(int pulses, double step = 0.01) {
    QString text = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    int record = 0;
    for (int p = 0; p < pulses; ++p) {
        for (int k = 0; k < 8; ++k, ++record) {
            text += QString::number(record * step, 'g', 17) + (k < 4 ? ",0\r\n" : ",5\r\n");
        }
    }
    return text;
}

// The figures of the statistics, written out plainly to check the panel against.
struct Reference {
    double min, max, mean, median, stdev;
};
Reference Plain_Figures(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    const double n = static_cast<double>(rates.size());
    double sum = 0;
    for (double r : rates) sum += r;
    const double mean = sum / n;
    double squares = 0;
    for (double r : rates) squares += (r - mean) * (r - mean);
    const std::size_t half = rates.size() / 2;
    const double median =
        rates.size() % 2 == 1 ? rates[half] : (rates[half - 1] + rates[half]) / 2.0;
    return {rates.front(), rates.back(), mean, median, std::sqrt(squares / (n - 1))};
}

}  // namespace

class Window_Features_Test : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void settings_are_kept_between_starts();
    void bad_settings_give_the_defaults_once_data();
    void bad_settings_give_the_defaults_once();
    void summary_line_tells_records_and_fields_that_are_not_numbers();
    void a_file_of_mostly_text_warns_beside_the_done_box();
    void hints_for_upper_below_lower_and_a_zero_multiplier_data();
    void hints_for_upper_below_lower_and_a_zero_multiplier();
    void a_changed_setting_runs_again_after_a_pause();
    void a_pending_run_waits_for_an_open_dialog();
    void escape_keeps_a_changed_setting_from_running();
    void f5_runs_again_into_the_summary_line();
    void ticking_the_rate_file_runs_again_and_says_where_it_went();
    void the_views_are_drawn_before_the_done_box();
    void a_recent_file_that_has_gone_leaves_the_list();
    void no_menu_has_two_items_on_one_access_key();
    void a_dropped_file_runs();
    void recent_files_menu_opens_and_keeps_ten();
    void hover_shows_the_point_and_away_the_tooltip_stays();
    void cursors_show_delta_t_and_delta_rate();
    void cursor_keys_go_to_the_chart_under_the_mouse_data();
    void cursor_keys_go_to_the_chart_under_the_mouse();
    void a_failed_run_leaves_no_view_under_another_name_data();
    void a_failed_run_leaves_no_view_under_another_name();
    void statistics_match_a_plain_computation();
    void exports_by_extension_and_clipboard();
    void rates_against_time();
    void wheel_zooms_in_large_steps_an_axis_alone_and_ctrl_drag_zooms_to_a_box();
    void right_drag_zooms_to_a_box_and_a_right_click_opens_the_menu();
    void the_cursor_readout_goes_where_it_hides_the_least();
    void clicking_a_rate_point_shows_it_in_the_signal_view();
    void a_dark_palette_gives_a_dark_chart();
    void signal_view_draws_outline_thresholds_and_markers();
    void thresholds_are_drawn_as_the_run_reads_them();
    void zooming_in_reads_the_records_of_the_span_again();
    void dense_series_keep_each_columns_extremes();
    void signal_pyramid_keeps_each_columns_extremes_at_every_zoom();
    void signal_pyramid_columns_are_exact_with_the_records_across_their_bounds();
    void every_column_of_a_long_capture_draws_its_true_extremes();
    void a_binary_capture_shows_its_header_and_runs_the_chosen_channel();
    void dense_markers_become_a_strip_and_records_hide_the_band();
    void another_layout_opens_the_import_dialog_and_runs();
    void import_preview_follows_each_change();

  private:
    QString Write(const QString& name, const QString& content);
    std::unique_ptr<Form1> New_Window();
    template <typename T>
    T* Find(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) qFatal("no widget named %s", name);
        return widget;
    }
    void Open(const QString& path);
    void Wait_For_Run();
    QString Settings_Path() const {
        return folder_->filePath(QStringLiteral("config/kiravo.conf"));
    }

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<Fake_Dialogs> dialogs_;
    std::unique_ptr<Form1> window_;
};

void Window_Features_Test::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    dialogs_ = std::make_unique<Fake_Dialogs>();
    window_ = New_Window();
}

std::unique_ptr<Form1> Window_Features_Test::New_Window() {
    auto window = std::make_unique<Form1>(*dialogs_, Settings_Path());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window did not show");
    return window;
}

void Window_Features_Test::cleanup() {
    window_.reset();
    dialogs_.reset();
    folder_.reset();
}

QString Window_Features_Test::Write(const QString& name, const QString& content) {
    QString path = folder_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(content.toUtf8());
    return path;
}

void Window_Features_Test::Open(const QString& path) {
    dialogs_->capture_answers.append(path);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    Wait_For_Run();
}

void Window_Features_Test::Wait_For_Run() {
    // The run reads on a thread of its own; its end is shown on the window's.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Run_In_Progress(), 60000);
}

void Window_Features_Test::settings_are_kept_between_starts() {
    Find<QLineEdit>("Thr_Upper")->setText(QStringLiteral("3.5"));
    Find<QLineEdit>("Thr_Lower")->setText(QStringLiteral("0.5"));
    Find<QRadioButton>("Edge_1")->setChecked(true);
    Find<QLineEdit>("Text1")->setText(QStringLiteral("60"));
    Find<QCheckBox>("Check1")->setChecked(true);
    const QString capture = Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3));
    Open(capture);
    window_->resize(900, 700);
    window_->close();
    window_.reset();

    window_ = New_Window();
    QVERIFY(window_->Settings_Problem().isEmpty());
    QCOMPARE(Find<QLineEdit>("Thr_Upper")->text(), QStringLiteral("3.5"));
    QCOMPARE(Find<QLineEdit>("Thr_Lower")->text(), QStringLiteral("0.5"));
    QVERIFY(Find<QRadioButton>("Edge_1")->isChecked());
    QCOMPARE(Find<QLineEdit>("Text1")->text(), QStringLiteral("60"));
    QVERIFY(Find<QCheckBox>("Check1")->isChecked());
    QCOMPARE(window_->size(), QSize(900, 700));
    QVERIFY(window_->Geometry_Restored());
    auto* recent = Find<QMenu>("Recent_Files");
    QCOMPARE(recent->actions().first()->data().toString(), QFileInfo(capture).absoluteFilePath());
    // The file dialog starts in the folder of the last capture.
    Open(QString());
    QCOMPARE(dialogs_->folders_asked.last(), QFileInfo(capture).absolutePath());
}

void Window_Features_Test::bad_settings_give_the_defaults_once_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("upper");  // the good value beside the bad one survives
    const QByteArray good = "version=1\nupper_threshold=7\n";
    QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                 << "not a text file"
                                 << "4";
    QTest::newRow("threshold not a number") << good + "lower_threshold=abc\n"
                                            << "\"abc\" is not a valid value of \"lower_threshold\""
                                            << "7";
    QTest::newRow("edge unknown") << good + "edge=sideways\n"
                                  << "edge"
                                  << "7";
    QTest::newRow("flag unknown") << good + "rate_file=maybe\n"
                                  << "rate_file"
                                  << "7";
    QTest::newRow("another version")
        << QByteArray("version=9\nupper_threshold=7\n") << "another version"
        << "4";
    QTest::newRow("eleven recent files") << good + "recent_files=a, b, c, d, e, f, g, h, i, j, k\n"
                                         << "recent_files"
                                         << "7";
    QTest::newRow("layout separator") << good + "[import_layout]\nseparator=65\n"
                                      << "import_layout/separator"
                                      << "7";
}

void Window_Features_Test::bad_settings_give_the_defaults_once() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(QString, upper);
    window_.reset();
    QDir().mkpath(QFileInfo(Settings_Path()).absolutePath());
    QFile file(Settings_Path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    window_ = New_Window();
    QVERIFY2(window_->Settings_Problem().contains(reason), qPrintable(window_->Settings_Problem()));
    QVERIFY(window_->Settings_Problem().contains(Settings_Path()));
    // A damaged file gives the defaults; a bad value costs only itself.
    QCOMPARE(Find<QLineEdit>("Thr_Upper")->text(), upper);
    QCOMPARE(Find<QLineEdit>("Thr_Lower")->text(), QStringLiteral("1"));
    QVERIFY(Find<QRadioButton>("Edge_0")->isChecked());
    // Said once: closing writes good settings, and the next start has nothing to tell.
    window_->close();
    window_.reset();
    window_ = New_Window();
    QVERIFY2(window_->Settings_Problem().isEmpty(), qPrintable(window_->Settings_Problem()));
}

void Window_Features_Test::summary_line_tells_records_and_fields_that_are_not_numbers() {
    Open(Example);
    QCOMPARE(window_->Summary_Text(),
             QStringLiteral("engine_run_up.csv: 6000 records read, 156 transitions, every field "
                            "a number."));
    QStringList lines = Capture_Of_Pulses(3).split(QStringLiteral("\r\n"));
    lines[6] = lines[6].section(QLatin1Char(','), 0, 0) + QStringLiteral(",high");
    const QString capture = lines.join(QStringLiteral("\r\n"));
    Open(Write(QStringLiteral("word.csv"), capture));
    QVERIFY2(window_->Summary_Text().contains(
                 QStringLiteral("1 fields not numbers (read as 0), the first in record 6")),
             qPrintable(window_->Summary_Text()));
    QCOMPARE(dialogs_->messages.size(), 2);  // two Done boxes, no warning
}

void Window_Features_Test::a_file_of_mostly_text_warns_beside_the_done_box() {
    QString text = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    for (int i = 0; i < 20; ++i) text += QStringLiteral("word,other\r\n");
    Open(Write(QStringLiteral("words.csv"), text));
    QCOMPARE(dialogs_->messages.size(), 2);
    QCOMPARE(dialogs_->messages[0].text, QStringLiteral("Done, 0 transition extracted"));
    QCOMPARE(dialogs_->messages[1].kind, Dialogs::Message_Kind::Warning);
    QVERIFY2(dialogs_->messages[1].text.contains(
                 QStringLiteral("does not look like a capture: 40 of its 40 fields")),
             qPrintable(dialogs_->messages[1].text));
    QVERIFY(window_->Summary_Text().startsWith(QStringLiteral("⚠")));
}

void Window_Features_Test::hints_for_upper_below_lower_and_a_zero_multiplier_data() {
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("multiplier");
    QTest::addColumn<QString>("hint");  // empty: none shown
    QTest::newRow("defaults") << "4"
                              << "1"
                              << "30"
                              << "";
    QTest::newRow("upper below lower") << "1"
                                       << "4"
                                       << "30"
                                       << "is below lower";
    QTest::newRow("equal thresholds") << "2"
                                      << "2"
                                      << "30"
                                      << "";
    QTest::newRow("zero multiplier") << "4"
                                     << "1"
                                     << "0"
                                     << "multiplier of 0";
    QTest::newRow("zero multiplier as 0.0") << "4"
                                            << "1"
                                            << "0.0"
                                            << "multiplier of 0";
    QTest::newRow("not numbers: the run says so") << "x"
                                                  << "1"
                                                  << "y"
                                                  << "";
}

void Window_Features_Test::hints_for_upper_below_lower_and_a_zero_multiplier() {
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, multiplier);
    QFETCH(QString, hint);
    const auto type = [](QLineEdit* box, const QString& text) {
        box->selectAll();
        QTest::keyClicks(box, text);
    };
    type(Find<QLineEdit>("Thr_Upper"), upper);
    type(Find<QLineEdit>("Thr_Lower"), lower);
    type(Find<QLineEdit>("Text1"), multiplier);
    auto* shown = Find<QLabel>("Settings_Hint");
    QCOMPARE(shown->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty()) QVERIFY2(shown->text().contains(hint), qPrintable(shown->text()));
    // Accepted all the same: a run goes ahead.
    if (!hint.isEmpty()) {
        Open(Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3)));
        QVERIFY(dialogs_->messages.last().text.startsWith(QStringLiteral("Done, ")));
    }
}

void Window_Features_Test::a_changed_setting_runs_again_after_a_pause() {
    Open(Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3)));
    QCOMPARE(dialogs_->messages.size(), 1);
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->Model().Points().first().value, 375.0);  // 30 / 0.08
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    auto* multiplier = Find<QLineEdit>("Text1");
    multiplier->selectAll();
    QTest::keyClicks(multiplier, QStringLiteral("60"));
    // One run for the typing, after it ends, not one per key.
    QVERIFY(finished.wait(3000));
    QTest::qWait(900);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(chart->Model().Points().first().value, 750.0);
    QCOMPARE(dialogs_->messages.size(), 1);  // the summary line, no box
    QVERIFY2(window_->Summary_Text().startsWith(QStringLiteral("Done, 3 transition extracted")),
             qPrintable(window_->Summary_Text()));
    // A falling edge too; and a failed re-run tells in the line, not in a box.
    Find<QRadioButton>("Edge_1")->click();
    QVERIFY(finished.wait(3000));
    multiplier->selectAll();
    QTest::keyClicks(multiplier, QStringLiteral("x"));
    QVERIFY(finished.wait(3000));
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(window_->Summary_Text().contains(QStringLiteral("\"x\" is not a number")),
             qPrintable(window_->Summary_Text()));
}

void Window_Features_Test::a_pending_run_waits_for_an_open_dialog() {
    Open(Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3)));
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    auto* upper = Find<QLineEdit>("Thr_Upper");
    upper->selectAll();
    QTest::keyClicks(upper, QStringLiteral("3"));
    // A modal box opens before the pause is over and stays open past it.
    QDialog box(window_.get());
    box.setModal(true);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(!finished.wait(1500));
    box.close();
    QVERIFY(finished.wait(3000));
}

void Window_Features_Test::escape_keeps_a_changed_setting_from_running() {
    Open(Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3)));
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    auto* upper = Find<QLineEdit>("Thr_Upper");
    upper->selectAll();
    QTest::keyClicks(upper, QStringLiteral("3"));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QVERIFY(!finished.wait(1200));
    QVERIFY(window_->Summary_Text().contains(QStringLiteral("F5")));
}

void Window_Features_Test::f5_runs_again_into_the_summary_line() {
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(window_->Summary_Text().contains(QStringLiteral("open a capture first")));
    Open(Example);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    Wait_For_Run();
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(window_->Summary_Text().startsWith(QStringLiteral("Done, 156 transition extracted")));
}

void Window_Features_Test::ticking_the_rate_file_runs_again_and_says_where_it_went() {
    // One transition: the box says 1, and so does the summary line (it counted rates: 0).
    const QString path = Write(QStringLiteral("one.csv"), Capture_Of_Pulses(1));
    Open(path);
    QCOMPARE(dialogs_->messages.last().text, QStringLiteral("Done, 1 transition extracted"));
    QVERIFY2(window_->Summary_Text().contains(QStringLiteral("1 transitions")),
             qPrintable(window_->Summary_Text()));
    const QString rates = folder_->filePath(QStringLiteral("one_out.csv"));
    QVERIFY(!QFile::exists(rates));
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    Find<QCheckBox>("Check1")->click();
    QVERIFY(finished.wait(3000));
    QVERIFY(QFile::exists(rates));
    QVERIFY2(window_->Summary_Text().contains(QDir::toNativeSeparators(rates)),
             qPrintable(window_->Summary_Text()));
}

void Window_Features_Test::the_views_are_drawn_before_the_done_box() {
    auto* panel = Find<kiravo::Statistics_Panel>("Statistics");
    auto* signal = Find<Signal_View>("Signal_View");
    QString count_at_box;
    bool signal_at_box = false;
    dialogs_->on_message = [&](const QString&) {
        count_at_box = panel->Cell(0, 0);
        signal_at_box = !signal->Is_Empty();
    };
    Open(Example);
    QCOMPARE(dialogs_->messages.last().text, QStringLiteral("Done, 156 transition extracted"));
    QCOMPARE(count_at_box, QStringLiteral("155"));
    QVERIFY(signal_at_box);
}

void Window_Features_Test::a_recent_file_that_has_gone_leaves_the_list() {
    const QString kept = Write(QStringLiteral("kept.csv"), Capture_Of_Pulses(3));
    const QString gone = Write(QStringLiteral("gone.csv"), Capture_Of_Pulses(3));
    Open(kept);
    Open(gone);
    QVERIFY(QFile::remove(gone));
    auto* recent = Find<QMenu>("Recent_Files");
    recent->actions().first()->trigger();  // gone.csv, the newest
    Wait_For_Run();
    QCOMPARE(dialogs_->messages.last().kind, Dialogs::Message_Kind::Warning);
    QStringList listed;
    for (QAction* item : recent->actions()) {
        if (!item->data().toString().isEmpty()) listed << item->data().toString();
    }
    QCOMPARE(listed, QStringList{QFileInfo(kept).absoluteFilePath()});
}

void Window_Features_Test::no_menu_has_two_items_on_one_access_key() {
    for (QMenu* menu : window_->menuBar()->findChildren<QMenu*>()) {
        QSet<QChar> keys;
        for (QAction* item : menu->actions()) {
            const QString text = item->text();
            const qsizetype mark = text.indexOf(QLatin1Char('&'));
            if (item->isSeparator() || mark < 0 || mark + 1 >= text.size()) continue;
            const QChar key = text[mark + 1].toLower();
            QVERIFY2(!keys.contains(key),
                     qPrintable(QStringLiteral("%1: %2").arg(menu->title(), text)));
            keys.insert(key);
        }
    }
}

void Window_Features_Test::a_dropped_file_runs() {
    const QString path = Write(QStringLiteral("dropped.csv"), Capture_Of_Pulses(4));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QVERIFY(finished.wait(3000));
    QCOMPARE(window_->windowTitle(), QStringLiteral("dropped.csv"));
    QCOMPARE(dialogs_->messages.last().text, QStringLiteral("Done, 4 transition extracted"));
    // A drop of something that is not a file is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(window_.get(), &refused);
    QVERIFY(!refused.isAccepted());
}

void Window_Features_Test::recent_files_menu_opens_and_keeps_ten() {
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << Write(QStringLiteral("c%1.csv").arg(i), Capture_Of_Pulses(2 + i % 3));
        Open(paths.last());
    }
    Open(paths[5]);  // again: moves to the top, no second entry
    auto* recent = Find<QMenu>("Recent_Files");
    QStringList listed;
    for (QAction* item : recent->actions()) {
        if (!item->data().toString().isEmpty()) listed << item->data().toString();
    }
    QCOMPARE(listed.size(), 10);
    QCOMPARE(listed.first(), paths[5]);
    QCOMPARE(listed[1], paths[11]);
    QVERIFY(!listed.contains(paths[0]));
    // Choosing one runs it with the Done box.
    dialogs_->messages.clear();
    recent->actions()[1]->trigger();
    Wait_For_Run();
    QCOMPARE(window_->windowTitle(), QStringLiteral("c11.csv"));
    QCOMPARE(dialogs_->messages.last().text, QStringLiteral("Done, 4 transition extracted"));
}

void Window_Features_Test::hover_shows_the_point_and_away_the_tooltip_stays() {
    Open(Write(QStringLiteral("five.csv"), Capture_Of_Pulses(6)));
    auto* chart = Find<Rate_Chart>("MSChart1");
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QPoint on_point(qRound(chart->xAxis->coordToPixel(4)),
                          qRound(chart->yAxis->coordToPixel(375)));
    QCOMPARE(chart->Readout_At(on_point), QStringLiteral("Transition 4, time 0.27, rate 375"));
    QCOMPARE(chart->Readout_At(on_point + QPoint(3, -3)), chart->Readout_At(on_point));
    // The status bar follows the mouse.
    QTest::mouseMove(chart, on_point);
    QTRY_COMPARE(window_->statusBar()->currentMessage(),
                 QStringLiteral("Transition 4, time 0.27, rate 375"));
    const QPoint away = on_point + QPoint(0, 40);
    QVERIFY(chart->Readout_At(away).isEmpty());
    QTest::mouseMove(chart, away);
    QTRY_VERIFY(window_->statusBar()->currentMessage().isEmpty());
    QCOMPARE(chart->toolTip(), QStringLiteral("RPM vs TIME"));
}

void Window_Features_Test::cursors_show_delta_t_and_delta_rate() {
    // Pulses 0.08 apart, then 0.04 apart: transitions 2 to 5 at 375, 6 to 9 at 750.
    QString text = Capture_Of_Pulses(5);
    double time = 0.4;
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 8; ++k, time += 0.005) {
            text += QString::number(time, 'g', 17) + (k < 4 ? ",0\r\n" : ",5\r\n");
        }
    }
    // The rate file holds each transition's time as the run dated it: the reference.
    Find<QCheckBox>("Check1")->setChecked(true);
    Open(Write(QStringLiteral("two_speeds.csv"), text));
    QFile rate_file(folder_->filePath(QStringLiteral("two_speeds_out.csv")));
    QVERIFY(rate_file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rate_lines = rate_file.readAll().split('\n');
    const auto time_of = [&](int n) { return rate_lines[n - 2].split(',')[0].toDouble(); };
    auto* chart = Find<Rate_Chart>("MSChart1");
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const auto pixel_of = [chart](double n) {
        return QPoint(qRound(chart->xAxis->coordToPixel(n)), chart->height() / 2);
    };
    chart->setFocus();
    QTest::mouseMove(chart, pixel_of(3));
    QTest::keyClick(chart, Qt::Key_A);
    QTest::mouseMove(chart, pixel_of(8));
    QTest::keyClick(chart, Qt::Key_B);
    const QString readout = chart->Cursor_Readout();
    QVERIFY2(readout.contains(QStringLiteral("A: transition 3, B: transition 8")),
             qPrintable(readout));
    const double dt = time_of(8) - time_of(3);
    const QString expected = QStringLiteral("Δt = %1, 1/Δt = %2")
                                 .arg(QString::number(dt, 'g', 8), QString::number(1 / dt, 'g', 8));
    QVERIFY2(readout.contains(expected), qPrintable(readout + QStringLiteral(" / ") + expected));
    QVERIFY2(readout.contains(QStringLiteral("Δrate = 375")), qPrintable(readout));
    QVERIFY(Find<QLabel>("Cursor_Readout")->text().contains(expected));
    QTest::keyClick(chart, Qt::Key_Escape);
    QVERIFY(chart->Cursor_Readout().isEmpty());
}

void Window_Features_Test::cursor_keys_go_to_the_chart_under_the_mouse_data() {
    QTest::addColumn<QString>("focus");        // object name of the widget with the focus
    QTest::addColumn<QString>("under_mouse");  // a chart's name, or "Frame4" for none
    QTest::addColumn<int>("key");
    for (const char* focus : {"Thr_Upper", "Edge_0", "MSChart1"}) {
        for (const char* under : {"MSChart1", "Signal_View"}) {
            for (const auto& [key, key_name] :
                 {std::pair{Qt::Key_A, "A"}, {Qt::Key_B, "B"}, {Qt::Key_Escape, "Esc"}}) {
                QTest::addRow("focus %s, mouse over %s, %s", focus, under, key_name)
                    << QString::fromLatin1(focus) << QString::fromLatin1(under)
                    << static_cast<int>(key);
            }
        }
    }
    // Over no chart, a field types what it is given.
    QTest::addRow("focus Thr_Upper, mouse over no chart, A")
        << QStringLiteral("Thr_Upper") << QStringLiteral("Frame4") << static_cast<int>(Qt::Key_A);
}

void Window_Features_Test::cursor_keys_go_to_the_chart_under_the_mouse() {
    QFETCH(QString, focus);
    QFETCH(QString, under_mouse);
    QFETCH(int, key);
    Open(Example);
    auto* chart = Find<Rate_Chart>("MSChart1");
    auto* signal = Find<Signal_View>("Signal_View");
    auto* upper = Find<QLineEdit>("Thr_Upper");
    using Which = kiravo::Plot_Cursors::Which;
    QWidget* target = window_->findChild<QWidget*>(under_mouse);
    QVERIFY(target != nullptr);
    const QPoint centre = target->rect().center();
    const auto placed = [](QWidget* plot, Which which) {
        if (auto* rates = qobject_cast<Rate_Chart*>(plot)) return rates->Cursor_Placed(which);
        return static_cast<Signal_View*>(plot)->Cursor_Placed(which);
    };
    if (key == Qt::Key_Escape) {
        // Both cursors placed first, so Esc has something to clear.
        QCursor::setPos(target->mapToGlobal(centre));
        QTest::mouseMove(target, centre);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_A);
        QTest::keyClick(target, Qt::Key_B);
        QVERIFY(placed(target, Which::A) && placed(target, Which::B));
    }
    QWidget* focused = window_->findChild<QWidget*>(focus);
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    QCursor::setPos(target->mapToGlobal(centre));
    QTest::mouseMove(target, centre);
    QTest::keyClick(focused, static_cast<Qt::Key>(key));
    QCOMPARE(QApplication::focusWidget(), focused);
    if (under_mouse == QLatin1String("Frame4")) {
        QCOMPARE(upper->text(), QStringLiteral("4a"));
        QVERIFY(!chart->Cursor_Placed(Which::A) && !signal->Cursor_Placed(Which::A));
        return;
    }
    QCOMPARE(upper->text(), QStringLiteral("4"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("engine_run_up.csv"));
    QWidget* other = target == chart ? static_cast<QWidget*>(signal) : chart;
    if (key == Qt::Key_Escape) {
        QVERIFY(!placed(target, Which::A) && !placed(target, Which::B));
    } else {
        const Which which = key == Qt::Key_A ? Which::A : Which::B;
        QVERIFY(placed(target, which));
        QVERIFY(!placed(other, which));
    }
}

void Window_Features_Test::a_failed_run_leaves_no_view_under_another_name_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message_part");
    QTest::newRow("empty file") << QStringLiteral("empty") << QStringLiteral("header");
    QTest::newRow("PNG renamed .csv") << QStringLiteral("png") << QStringLiteral("png.csv");
    QTest::newRow("header only") << QStringLiteral("header") << QStringLiteral("record");
    QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("No such file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("folder");
    QTest::newRow("no permission") << QStringLiteral("denied") << QStringLiteral("ermission");
}

void Window_Features_Test::a_failed_run_leaves_no_view_under_another_name() {
    QFETCH(QString, kind);
    QFETCH(QString, message_part);
    Open(Example);
    auto* chart = Find<Rate_Chart>("MSChart1");
    auto* signal = Find<Signal_View>("Signal_View");
    auto* panel = window_->findChild<kiravo::Statistics_Panel*>();
    QCOMPARE(chart->Source_Note_Text(), QStringLiteral("engine_run_up.csv"));
    QString path = folder_->filePath(kind + QStringLiteral(".csv"));
    if (kind == QLatin1String("empty")) {
        Write(QStringLiteral("empty.csv"), QString());
    } else if (kind == QLatin1String("png")) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "PNG"));
    } else if (kind == QLatin1String("header")) {
        Write(QStringLiteral("header.csv"), QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("folder.csv")));
    } else if (kind == QLatin1String("denied")) {
        Write(QStringLiteral("denied.csv"), Capture_Of_Pulses(3));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    dialogs_->messages.clear();
    // Root reads any file: the window then opens it as the user "nobody", whom the mode of the
    // file holds back (the effective user is the whole process's, the run's thread included).
    const bool as_nobody = kind == QLatin1String("denied") && ::geteuid() == 0;
    if (as_nobody) {
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody != nullptr);
        QVERIFY(QFile::setPermissions(folder_->path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ExeOther));
        QCOMPARE(::setegid(nobody->pw_gid), 0);
        QCOMPARE(::seteuid(nobody->pw_uid), 0);
    }
    {
        // Root again whatever happens, or every later test would run as "nobody".
        const auto back_to_root = qScopeGuard([as_nobody] {
            if (as_nobody && (::seteuid(0) != 0 || ::setegid(0) != 0))
                qFatal("cannot be root again");
        });
        Open(path);
    }
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages.last().kind, kiravo::Dialogs::Message_Kind::Warning);
    QVERIFY2(dialogs_->messages.last().text.contains(message_part),
             qPrintable(dialogs_->messages.last().text));
    QVERIFY2(window_->Summary_Text().contains(message_part), qPrintable(window_->Summary_Text()));
    // Whatever the title says now, each view that still shows the first file's figures says so.
    const QString title = window_->windowTitle();
    const QString note_of_earlier = QStringLiteral("engine_run_up.csv (an earlier run");
    for (const QString& note :
         {chart->Source_Note_Text(), signal->Source_Note_Text(), panel->Source_Note_Text()}) {
        if (chart->Drawn_Point_Count() == 155) {
            QVERIFY2(note.contains(note_of_earlier), qPrintable(note));
        } else {
            QVERIFY2(note.isEmpty() || note.contains(title), qPrintable(note));
        }
    }
    if (title != QLatin1String("engine_run_up.csv")) {
        QVERIFY2(window_->Summary_Text().contains(QStringLiteral("from an earlier run")),
                 qPrintable(window_->Summary_Text()));
    }
}

void Window_Features_Test::statistics_match_a_plain_computation() {
    Open(Example);
    auto* chart = Find<Rate_Chart>("MSChart1");
    auto* panel = Find<kiravo::Statistics_Panel>("Statistics");
    std::vector<double> rates;
    for (const QCPGraphData& point : chart->Model().Points()) rates.push_back(point.value);
    const auto check = [panel](int column, const std::vector<double>& expected) {
        const Reference plain = Plain_Figures(expected);
        QCOMPARE(panel->Cell(0, column).toLongLong(), static_cast<long long>(expected.size()));
        const double figures[] = {plain.min, plain.max, plain.mean, plain.median, plain.stdev};
        for (int row = 1; row <= 5; ++row) {
            const double shown = panel->Cell(row, column).toDouble();
            QVERIFY2(std::abs(shown - figures[row - 1]) <= 1e-6 * std::abs(figures[row - 1]),
                     qPrintable(QStringLiteral("row %1: %2 against %3")
                                    .arg(row)
                                    .arg(panel->Cell(row, column))
                                    .arg(figures[row - 1])));
        }
    };
    check(0, rates);
    check(1, rates);
    if (!qEnvironmentVariableIsEmpty("KIRAVO_TEST_SHOTS")) {
        Find<QDockWidget>("Statistics_Dock")->raise();
        QTest::qWait(50);
        window_->grab().save(qEnvironmentVariable("KIRAVO_TEST_SHOTS") +
                             QStringLiteral("/statistics.png"));
    }
    // Zoomed to transitions 20 to 60 (points 19 to 59 of the list).
    chart->xAxis->setRange(19.5, 60.5);
    QTRY_COMPARE(panel->Cell(0, 1), QStringLiteral("41"));
    check(1, std::vector<double>(rates.begin() + 18, rates.begin() + 59));
    check(0, rates);
    // F7 goes to the figures, and Ctrl+C there copies them.
    QTest::keyClick(window_.get(), Qt::Key_F7);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Statistics_Table"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(copied[0], QStringLiteral("span\tCount\tMin\tMax\tMean\tMedian\tStd dev"));
    QVERIFY(copied[1].startsWith(QStringLiteral("Whole run\t155\t600\t3000\t")));
    QVERIFY(copied[2].startsWith(QStringLiteral("Visible span\t41\t")));
}

void Window_Features_Test::exports_by_extension_and_clipboard() {
    Open(Write(QStringLiteral("five.csv"), Capture_Of_Pulses(5)));
    for (const char* name : {"chart.svg", "chart.pdf", "chart.png"}) {
        dialogs_->export_answer.path = folder_->filePath(QString::fromLatin1(name));
        dialogs_->export_answer.size = QSize(300, 200);
        dialogs_->export_answer.scale = 2.0;
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        QFile file(dialogs_->export_answer.path);
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        const QByteArray bytes = file.readAll();
        QVERIFY(QFileInfo(file.fileName() + QStringLiteral(".png")).exists() == false);
        if (QByteArray(name).endsWith("svg")) QVERIFY(QSvgRenderer(bytes).isValid());
        if (QByteArray(name).endsWith("pdf")) QVERIFY(bytes.startsWith("%PDF-"));
        if (QByteArray(name).endsWith("png")) {
            QCOMPARE(QImage::fromData(bytes, "PNG").size(), QSize(600, 400));
        }
        QVERIFY(window_->Summary_Text().contains(QStringLiteral("Chart saved as")));
    }
    QCOMPARE(dialogs_->export_filters_asked.first(),
             QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"));
    // Offered beside the capture, under its name, not as chart.png in the working folder.
    QCOMPARE(dialogs_->export_paths_suggested.first(),
             folder_->filePath(QStringLiteral("five_rates.png")));
    // A name it cannot write says so, naming it.
    dialogs_->export_answer.path = folder_->filePath(QStringLiteral("chart.gif"));
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->messages.last().kind, Dialogs::Message_Kind::Warning);
    QVERIFY(dialogs_->messages.last().text.contains(dialogs_->export_answer.path));

    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList lines =
        QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 4);
    QCOMPARE(lines[0], QStringLiteral("transition\ttime\tscaled rate"));
    QCOMPARE(lines[1], QStringLiteral("2\t0.11\t375"));
    // Each number in its shortest text that reads back the same, as the rate file has it.
    Rate_Chart rates;
    rates.Init_MSChart1();
    rates.Write_Point(2, 0.074);
    rates.Write_Point(3, 0.1 + 0.2);
    rates.Trim(3);
    QCOMPARE(
        rates.Rates_As_Text(),
        QStringLiteral("transition\ttime\tscaled rate\n2\t\t0.074\n3\t\t0.30000000000000004\n"));
    QTest::keyClick(window_.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(
        QGuiApplication::clipboard()->image().size(),
        Find<Rate_Chart>("MSChart1")->size() * Find<Rate_Chart>("MSChart1")->devicePixelRatio());
}

void Window_Features_Test::rates_against_time() {
    Open(Write(QStringLiteral("five.csv"), Capture_Of_Pulses(5)));
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->Axis(), Rate_Chart::Axis_Kind::Transition);
    window_->findChild<QAction*>(QStringLiteral("Axis_Time"))->trigger();
    QCOMPARE(chart->Axis(), Rate_Chart::Axis_Kind::Time);
    QCOMPARE(chart->xAxis->label(), QStringLiteral("Time"));
    // One time axis for both: a zoom of the rates is the signal's, a pan of the signal the
    // rates'.
    auto* signal = Find<Signal_View>("Signal_View");
    chart->xAxis->setRange(0.1, 0.2);
    QCOMPARE(signal->xAxis->range().lower, 0.1);
    QCOMPARE(signal->xAxis->range().upper, 0.2);
    signal->xAxis->setRange(0.15, 0.3);
    QCOMPARE(chart->xAxis->range().lower, 0.15);
    QCOMPARE(chart->xAxis->range().upper, 0.3);
    // Each transition at its date: the sample before its step, 3 records into each pulse.
    const auto drawn = chart->graph(0)->data();
    QCOMPARE(drawn->size(), 4);
    QCOMPARE(drawn->at(0)->key, 0.11);
    QCOMPARE(drawn->at(3)->key, 0.35);
    // Kept for the next run, and back to the transition number.
    Open(Example);
    QCOMPARE(chart->Axis(), Rate_Chart::Axis_Kind::Time);
    window_->findChild<QAction*>(QStringLiteral("Axis_Transition"))->trigger();
    QCOMPARE(chart->graph(0)->data()->at(0)->key, 2.0);
}

void Window_Features_Test::wheel_zooms_in_large_steps_an_axis_alone_and_ctrl_drag_zooms_to_a_box() {
    Rate_Chart chart;
    chart.resize(800, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.Init_MSChart1();
    for (int n = 2; n <= 2001; ++n) chart.Write_Point(n, 1000.0 + n % 10);
    chart.Trim(2001);
    chart.replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = chart.axisRect()->rect();
    const auto wheel = [&chart](QPoint at, int notches) {
        for (int i = 0; i < notches; ++i) {
            QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&chart, &event);
        }
    };
    // 2000 transitions wide to 3 in at most 13 notches.
    wheel(area.center(), 13);
    QVERIFY2(chart.xAxis->range().size() <= 3.0,
             qPrintable(QString::number(chart.xAxis->range().size())));
    chart.Show_All();
    // Over the value axis's labels, only that axis zooms.
    const QCPRange keys = chart.xAxis->range();
    const QCPRange values = chart.yAxis->range();
    wheel(QPoint(area.left() - 10, area.center().y()), 2);
    QCOMPARE(chart.xAxis->range(), keys);
    QVERIFY(chart.yAxis->range().size() < values.size() / 2);
    chart.Show_All();
    // Ctrl and a drag across the middle third: that third fills the view.
    const QPoint from(area.left() + area.width() / 3, area.top() + 10);
    const QPoint to(area.left() + 2 * area.width() / 3, area.bottom() - 10);
    const double left = chart.xAxis->pixelToCoord(from.x());
    const double right = chart.xAxis->pixelToCoord(to.x());
    QTest::mousePress(&chart, Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(&chart, (from + to) / 2);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::ControlModifier, to);
    QVERIFY2(std::abs(chart.xAxis->range().lower - left) < 5.0 &&
                 std::abs(chart.xAxis->range().upper - right) < 5.0,
             qPrintable(QStringLiteral("%1 to %2, not %3 to %4")
                            .arg(chart.xAxis->range().lower)
                            .arg(chart.xAxis->range().upper)
                            .arg(left)
                            .arg(right)));
}

void Window_Features_Test::right_drag_zooms_to_a_box_and_a_right_click_opens_the_menu() {
    Signal_View view;
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<Signal_View::Stretch> signal;
    signal.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        signal.push_back({i * 1.0, i + 0.5, 0.0, i % 2 == 0 ? 1.0 : 4.0});
    view.Set_Signal(signal);
    view.Show_All();
    view.replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = view.axisRect()->rect();
    QStringList menus;
    const auto close_menu_when_shown = [&menus] {
        QTimer::singleShot(50, [&menus] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menus << menu->actions().first()->text();
                menu->close();
            }
        });
    };
    // A right click that stays put: the menu, no zoom.
    const QCPRange whole = view.xAxis->range();
    close_menu_when_shown();
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, area.center());
    QTRY_COMPARE(menus.size(), 1);
    QVERIFY2(menus.first().startsWith(QStringLiteral("Copy &value")), qPrintable(menus.first()));
    QCOMPARE(view.xAxis->range(), whole);
    // A right drag across the middle third: that third fills the view, and no menu opens.
    const QPoint from(area.left() + area.width() / 3, area.top() + 10);
    const QPoint to(area.left() + 2 * area.width() / 3, area.bottom() - 10);
    const double left = view.xAxis->pixelToCoord(from.x());
    const double right = view.xAxis->pixelToCoord(to.x());
    close_menu_when_shown();
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, (from + to) / 2);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, to);
    QTest::qWait(100);
    QCOMPARE(menus.size(), 1);
    QVERIFY2(std::abs(view.xAxis->range().lower - left) < 3.0 &&
                 std::abs(view.xAxis->range().upper - right) < 3.0,
             qPrintable(QStringLiteral("%1 to %2, not %3 to %4")
                            .arg(view.xAxis->range().lower)
                            .arg(view.xAxis->range().upper)
                            .arg(left)
                            .arg(right)));
}

void Window_Features_Test::the_cursor_readout_goes_where_it_hides_the_least() {
    // The signal swings from 0 to 5 on the left half and keeps near 5 on the right: only the
    // bottom right corner is free of it.
    Signal_View view;
    view.resize(700, 320);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<Signal_View::Stretch> signal;
    signal.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
        signal.push_back({i * 1.0, i + 0.5, i < 1000 ? 0.0 : 4.8, 5.0});
    }
    view.Set_Signal(signal);
    view.Show_All();
    view.Place_Cursor_At(kiravo::Plot_Cursors::Which::A, 300.0);
    view.Place_Cursor_At(kiravo::Plot_Cursors::Which::B, 700.0);
    view.replot(QCustomPlot::rpImmediateRefresh);
    const QRect box = view.Cursor_Text_Rect();
    QVERIFY(!box.isEmpty());
    const QRect area = view.axisRect()->rect();
    QVERIFY2(box.left() > area.center().x() && box.top() > area.center().y(),
             qPrintable(QStringLiteral("box at %1,%2").arg(box.left()).arg(box.top())));
    // No pixel column under the box draws any of the signal there.
    const double low = view.yAxis->pixelToCoord(box.bottom());
    const double high = view.yAxis->pixelToCoord(box.top());
    const auto& columns = view.Drawn_Columns();
    for (int x = box.left(); x <= box.right(); ++x) {
        const auto& column = columns[static_cast<std::size_t>(x - area.left())];
        QVERIFY(column.empty || column.max_value < low || column.min_value > high);
    }
}

void Window_Features_Test::clicking_a_rate_point_shows_it_in_the_signal_view() {
    Open(Write(QStringLiteral("six.csv"), Capture_Of_Pulses(6)));
    auto* signal = Find<Signal_View>("Signal_View");
    QVERIFY(!signal->Is_Empty());
    QCOMPARE(signal->Marker_Count(), 6);  // the first transition too
    // The signal runs from 0 to 5 between the records' times.
    QVERIFY(signal->xAxis->range().contains(0.0) && signal->xAxis->range().contains(0.47));
    auto* chart = Find<Rate_Chart>("MSChart1");
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QPoint point(qRound(chart->xAxis->coordToPixel(4)),
                       qRound(chart->yAxis->coordToPixel(375)));
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(signal->xAxis->range().center(), 0.27);
    QVERIFY(signal->xAxis->range().size() < 0.3);  // zoomed in on it and its neighbours
    QVERIFY(signal->Readout_At(QPoint(qRound(signal->xAxis->coordToPixel(0.27)), 20))
                .startsWith(QStringLiteral("time 0.27")));
    QVERIFY2(window_->Summary_Text().contains(QStringLiteral("Transition 4 at time 0.27")),
             qPrintable(window_->Summary_Text()));
}

void Window_Features_Test::a_dark_palette_gives_a_dark_chart() {
    Open(Example);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    window_->setPalette(dark);
    if (!qEnvironmentVariableIsEmpty("KIRAVO_TEST_SHOTS")) {
        window_->grab().save(qEnvironmentVariable("KIRAVO_TEST_SHOTS") +
                             QStringLiteral("/dark.png"));
    }
    for (const char* name : {"MSChart1", "Signal_View"}) {
        auto* plot = Find<QCustomPlot>(name);
        const QImage image = plot->grab().toImage();
        QVERIFY2(image.pixelColor(3, 3).lightness() < 60, name);
        // Light text on it: the axis labels.
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                light += image.pixelColor(x, y).lightness() > 180;
        }
        QVERIFY2(light > 100, name);
    }
}

void Window_Features_Test::signal_view_draws_outline_thresholds_and_markers() {
    Signal_View view;
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<Signal_View::Stretch> stretches;
    for (int i = 0; i < 100; ++i) {
        const double t = i * 0.1;
        stretches.push_back({t, t + 0.09, i % 10 < 5 ? 0.0 : 4.5, i % 10 < 5 ? 0.5 : 5.0});
    }
    view.Set_Signal(stretches);
    view.Set_Thresholds(4.0, 1.0);
    view.Set_Transitions({0.5, 1.5, 2.5}, {4.5, 4.5, 4.5});
    view.Show_All();
    QCOMPARE(view.Stretch_Count(), 100);
    QCOMPARE(view.Marker_Count(), 3);
    QVERIFY(view.xAxis->range().contains(0.0) && view.xAxis->range().contains(9.99));
    QVERIFY(view.yAxis->range().contains(0.0) && view.yAxis->range().contains(5.0));
    // The readout gives the time under the mouse and the signal's range there.
    const QPoint pixel(qRound(view.xAxis->coordToPixel(0.72)), qRound(view.yAxis->coordToPixel(3)));
    const QString readout = view.Readout_At(pixel);
    QVERIFY2(readout.contains(QStringLiteral("(signal 4.5 to 5)")), qPrintable(readout));
    // Show_Time centres on the transition and puts cursor A on it.
    view.Show_Time(2.5, 0.3);
    QCOMPARE(view.xAxis->range().center(), 2.5);
    view.Place_Cursor_At(Plot_Cursors::Which::B, 3.0);
    QVERIFY2(view.Cursor_Readout().contains(QStringLiteral("Δt = 0.5, 1/Δt = 2")),
             qPrintable(view.Cursor_Readout()));
    // The picture holds the band's colour and the threshold's.
    const QImage image = view.grab().toImage();
    bool band = false, threshold = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            band |= c.blue() > 150 && c.red() < 120;
            threshold |= c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    }
    QVERIFY(band);
    QVERIFY(threshold);
}

void Window_Features_Test::thresholds_are_drawn_as_the_run_reads_them() {
    // Run also under a German locale (see tests/CMakeLists.txt): there "1.000" is no number
    // with the comma, so it is one with the period, as the run reads it; the locale's own
    // conversion would draw it at 1000. "0,5" is a half there, and no number here.
    const char decimal_point = kiravo::User_Decimal_Point();
    if (qEnvironmentVariableIsSet("KIRAVO_EXPECT_DECIMAL_COMMA")) QCOMPARE(decimal_point, ',');
    Find<QLineEdit>("Thr_Upper")->setText(QStringLiteral("1.000"));
    Find<QLineEdit>("Thr_Lower")->setText(QStringLiteral("0,5"));
    Open(Example);
    auto* signal = Find<Signal_View>("Signal_View");
    QCOMPARE(signal->Upper_Threshold(), std::optional<double>(1.0));
    if (decimal_point == ',') {
        QCOMPARE(signal->Lower_Threshold(), std::optional<double>(0.5));
        QVERIFY(dialogs_->messages.last().text.startsWith(QStringLiteral("Done, ")));
    } else {
        QVERIFY(!signal->Lower_Threshold().has_value());
        QVERIFY2(dialogs_->messages.last().text.contains(QStringLiteral("\"0,5\"")),
                 qPrintable(dialogs_->messages.last().text));
    }
}

void Window_Features_Test::zooming_in_reads_the_records_of_the_span_again() {
    // 30,000 records (about 390 KB): the outline keeps two records a stretch, so a zoomed view
    // reads the span's records again and draws each one.
    QString content = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    const auto value_of = [](int record) { return (record / 4) % 2 == 0 ? 0.25 : 4.75; };
    for (int k = 0; k < 30000; ++k) {
        content += QString::number(k * 0.001, 'f', 3) + QLatin1Char(',') +
                   QString::number(value_of(k), 'f', 2) + QStringLiteral("\r\n");
    }
    Open(Write(QStringLiteral("long.csv"), content));
    QTRY_COMPARE(window_->windowTitle(), QStringLiteral("long.csv"));
    auto* view = Find<Signal_View>("Signal_View");
    QTRY_VERIFY(!view->Is_Empty());
    view->xAxis->setRange(10.0, 10.1);
    QTRY_VERIFY(view->Detail_Point_Count() >= 101);
    QVERIFY(view->Detail_Point_Count() <= 104);  // the stretches at either edge, whole
    const QSharedPointer<QCPGraphDataContainer> points = view->Detail_Data();
    QVERIFY(points->at(0)->key <= 10.0 && (points->constEnd() - 1)->key >= 10.1 - 1e-9);
    for (auto point = points->constBegin(); point != points->constEnd(); ++point) {
        const int record = qRound(point->key / 0.001);
        QCOMPARE(point->value, value_of(record));
    }
    // Zoomed out again: 30,000 records are few enough to draw each of them.
    view->Show_All();
    QTRY_COMPARE(view->Detail_Point_Count(), 30000);
}

void Window_Features_Test::dense_series_keep_each_columns_extremes() {
    // 875,000 points of a fast beat: with one line through all of them, a moiré.
    Rate_Chart chart;
    chart.resize(800, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.Init_MSChart1();
    const int points = 875'000;
    for (int n = 2; n <= points + 1; ++n) {
        chart.Write_Point(n, 1000.0 + 100.0 * std::sin(n * 0.37) + (n % 65'537 == 0 ? 800 : 0));
    }
    chart.Trim(points + 1);
    chart.replot(QCustomPlot::rpImmediateRefresh);
    const int columns = chart.axisRect()->width();
    QVERIFY(chart.Plotted_Point_Count() <= 2 * columns + 4);
    QVERIFY(chart.Plotted_Point_Count() >= columns);
    // Each column's extremes, against every point of it.
    const QCPRange range = chart.xAxis->range();
    std::vector<double> low(static_cast<std::size_t>(columns), 1e300);
    std::vector<double> high(static_cast<std::size_t>(columns), -1e300);
    for (const QCPGraphData& point : chart.Model().Points()) {
        const auto column =
            static_cast<long long>(std::floor((point.key - range.lower) / range.size() * columns));
        if (column < 0 || column >= columns) continue;
        low[static_cast<std::size_t>(column)] =
            std::min(low[static_cast<std::size_t>(column)], point.value);
        high[static_cast<std::size_t>(column)] =
            std::max(high[static_cast<std::size_t>(column)], point.value);
    }
    const auto drawn = chart.graph(0)->data();
    double drawn_top = -1e300;
    for (const QCPGraphData& point : *drawn) drawn_top = std::max(drawn_top, point.value);
    QCOMPARE(drawn_top, *std::max_element(high.begin(), high.end()));
    int spikes = 0;
    for (const QCPGraphData& point : *drawn) spikes += point.value > 1500 ? 1 : 0;
    QCOMPARE(spikes, points / 65'537);
    // Each column's stroke runs exactly from its least to its greatest point.
    std::vector<double> drawn_low(static_cast<std::size_t>(columns), 1e300);
    std::vector<double> drawn_high(static_cast<std::size_t>(columns), -1e300);
    for (const QCPGraphData& point : *drawn) {
        const auto column =
            static_cast<long long>(std::floor((point.key - range.lower) / range.size() * columns));
        if (column < 0 || column >= columns) continue;
        const auto c = static_cast<std::size_t>(column);
        drawn_low[c] = std::min(drawn_low[c], point.value);
        drawn_high[c] = std::max(drawn_high[c], point.value);
    }
    int columns_with_points = 0;
    for (std::size_t c = 0; c < low.size(); ++c) {
        if (low[c] > high[c]) continue;
        ++columns_with_points;
        QCOMPARE(drawn_low[c], low[c]);
        QCOMPARE(drawn_high[c], high[c]);
    }
    QVERIFY(columns_with_points > columns * 9 / 10);
    // The picture: the band is solid, with no stripes of background inside it.
    const QImage image = chart.grab().toImage();
    if (!qEnvironmentVariableIsEmpty("KIRAVO_TEST_SHOTS")) {
        image.save(qEnvironmentVariable("KIRAVO_TEST_SHOTS") + QStringLiteral("/dense.png"));
    }
    const int middle_y = qRound(chart.yAxis->coordToPixel(1000.0));
    int background_in_band = 0;
    const int first_x = qRound(chart.xAxis->coordToPixel(2)) + 2;
    const int last_x = qRound(chart.xAxis->coordToPixel(points + 1)) - 2;
    for (int x = first_x; x < last_x; ++x) {
        background_in_band += image.pixelColor(x, middle_y).lightness() > 240 ? 1 : 0;
    }
    QCOMPARE(background_in_band, 0);
}

void Window_Features_Test::signal_pyramid_keeps_each_columns_extremes_at_every_zoom() {
    // A million stretches of a slow wave, with a spike up and one down at odd places.
    std::vector<kiravo::Signal_Pyramid::Stretch> stretches;
    const int count = 1'000'000;
    stretches.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = i;
        const double wave = std::sin(t / 50'000.0);
        double low = wave - 0.1;
        double high = wave + 0.1;
        if (i == 123'457) high = 9.0;
        if (i == 876'543) low = -9.0;
        stretches.push_back({t, t + 0.999, low, high});
    }
    const std::vector<kiravo::Signal_Pyramid::Stretch> truth = stretches;
    kiravo::Signal_Pyramid pyramid;
    pyramid.Build(std::move(stretches));
    QCOMPARE(pyramid.Levels(), std::size_t{21});
    // The levels above the outline take as much again at most.
    QVERIFY(pyramid.Memory_Bytes() <=
            2 * static_cast<std::size_t>(count) * sizeof(kiravo::Signal_Pyramid::Stretch) + 4096);
    const int columns = 800;
    for (const auto& [from, to] : {std::pair{0.0, 1e6},
                                   {100'000.0, 150'000.0},
                                   {123'000.0, 124'000.0},
                                   {123'450.0, 123'470.0},
                                   {870'000.5, 880'000.25}}) {
        const auto shown = pyramid.Columns(from, to, columns);
        const double width = (to - from) / columns;
        for (int c = 0; c < columns; ++c) {
            // Every stretch wholly in the column is inside what the column draws, and what it
            // draws comes from stretches near it: no spike lost, none made up.
            const double left = from + c * width;
            const double right = left + width;
            double inner_low = 1e300, inner_high = -1e300, near_low = 1e300, near_high = -1e300;
            const auto begin = static_cast<int>(std::max(0.0, std::floor(left - width - 1)));
            const auto end =
                static_cast<int>(std::min<double>(count, std::ceil(right + width + 1)));
            for (int i = begin; i < end; ++i) {
                const auto& s = truth[static_cast<std::size_t>(i)];
                if (s.first_time >= left && s.last_time < right) {
                    inner_low = std::min(inner_low, s.min_value);
                    inner_high = std::max(inner_high, s.max_value);
                }
                near_low = std::min(near_low, s.min_value);
                near_high = std::max(near_high, s.max_value);
            }
            const auto& column = shown[static_cast<std::size_t>(c)];
            if (inner_low > inner_high) continue;
            QVERIFY(!column.empty);
            QVERIFY2(column.min_value <= inner_low && column.max_value >= inner_high,
                     qPrintable(QStringLiteral("column %1 of %2..%3").arg(c).arg(from).arg(to)));
            QVERIFY(column.min_value >= near_low && column.max_value <= near_high);
        }
        const bool has_up = from <= 123'457 && to >= 123'458;
        const bool has_down = from <= 876'543 && to >= 876'544;
        double highest = -1e300, lowest = 1e300;
        for (const auto& column : shown) {
            if (column.empty) continue;
            highest = std::max(highest, column.max_value);
            lowest = std::min(lowest, column.min_value);
        }
        QCOMPARE(highest == 9.0, has_up);
        QCOMPARE(lowest == -9.0, has_down);
    }
}

void Window_Features_Test::signal_pyramid_columns_are_exact_with_the_records_across_their_bounds() {
    // A rising ramp of 200,000 records in stretches of 8: a column that took in one record
    // of its neighbour would show it as its least or greatest value.
    const int records_per_stretch = 8;
    const int stretches_count = 25'000;
    std::vector<kiravo::Signal_Pyramid::Stretch> stretches;
    std::vector<std::vector<std::pair<double, double>>> records(stretches_count);
    for (int i = 0; i < stretches_count; ++i) {
        const int first = i * records_per_stretch;
        for (int k = first; k < first + records_per_stretch; ++k) {
            records[static_cast<std::size_t>(i)].emplace_back(k * 0.5, k);
        }
        stretches.push_back({first * 0.5, (first + records_per_stretch - 1) * 0.5,
                             static_cast<double>(first),
                             static_cast<double>(first + records_per_stretch - 1)});
    }
    kiravo::Signal_Pyramid pyramid;
    pyramid.Build(std::move(stretches));
    const auto all_records = [&](std::size_t stretch) { return &records[stretch]; };
    for (const auto& [from, to, columns] : {std::tuple{0.0, 99'999.5, 800},
                                            {1'234.25, 5'678.75, 777},
                                            {1'000.0, 1'010.0, 600},  // stretches wider
                                            {-50.0, 20.0, 640}}) {
        const auto none = pyramid.Exact_Columns(from, to, columns, {});
        QVERIFY(!none.unread.empty());
        const auto exact = pyramid.Exact_Columns(from, to, columns, all_records);
        QVERIFY(exact.unread.empty());
        const double width = (to - from) / columns;
        for (int c = 0; c < columns; ++c) {
            // The ramp's records in the column: from its first to its last.
            const double left = from + c * width;
            const double right = c + 1 == columns ? to : left + width;
            const double first = std::max(0.0, std::ceil(2 * left));
            double last = std::min(199'999.0, std::floor(2 * right));
            if (c + 1 < columns && last * 0.5 >= right) last -= 1;
            const auto& column = exact.columns[static_cast<std::size_t>(c)];
            const QString where = QStringLiteral("column %1 of %2..%3").arg(c).arg(from).arg(to);
            QCOMPARE(column.empty, first > last);
            if (column.empty) continue;
            QVERIFY2(column.min_value == first && column.max_value == last, qPrintable(where));
        }
    }
}

void Window_Features_Test::every_column_of_a_long_capture_draws_its_true_extremes() {
    // 600,000 records of a ramp: the outline's stretches hold several records, so a column's
    // bound falls inside one; the view reads those again and each column ends on its own.
    const int records = 600'000;
    QByteArray content("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    content.reserve(static_cast<qsizetype>(records) * 16);
    for (int k = 0; k < records; ++k) {
        content += QByteArray::number(k) + ',' + QByteArray::number(k % 100'000) + "\r\n";
    }
    const QString path = folder_->filePath(QStringLiteral("ramp.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    Open(path);
    auto* view = Find<Signal_View>("Signal_View");
    QTRY_VERIFY(!view->Is_Empty());
    QVERIFY(view->Stretch_Count() < records);
    for (const auto& [from, to] : {std::pair{0.0, 599'999.0}, {123'456.5, 400'000.25}}) {
        view->xAxis->setRange(from, to);
        view->replot(QCustomPlot::rpImmediateRefresh);
        QTRY_VERIFY_WITH_TIMEOUT(view->Unread_Stretches().empty(), 10000);
        const auto& columns = view->Drawn_Columns();
        QVERIFY(!columns.empty());
        const double width = (to - from) / static_cast<double>(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double low = 1e300;
            double high = -1e300;
            const double left = from + static_cast<double>(c) * width;
            const double right = left + width;
            for (auto k = static_cast<int>(std::ceil(left));
                 k <= static_cast<int>(std::floor(right)) && k < records; ++k) {
                const bool in_next = c + 1 < columns.size() && k >= right;
                if (k < left || in_next) continue;
                low = std::min(low, static_cast<double>(k % 100'000));
                high = std::max(high, static_cast<double>(k % 100'000));
            }
            QVERIFY2(
                !columns[c].empty && columns[c].min_value == low && columns[c].max_value == high,
                qPrintable(QStringLiteral("column %1: %2..%3 drawn, %4..%5 there")
                               .arg(c)
                               .arg(columns[c].min_value)
                               .arg(columns[c].max_value)
                               .arg(low)
                               .arg(high)));
        }
    }
}

void Window_Features_Test::a_binary_capture_shows_its_header_and_runs_the_chosen_channel() {
    // Waveform 1 lies flat, waveform 2 holds the pulses; the same pulses as a CSV capture
    // give what the window must show for the file's waveform 2.
    // More samples than the outline keeps stretches, so that a zoomed view reads them again.
    const int samples = 300'000;
    std::vector<float> flat(samples, 0.0f);
    std::vector<float> pulses;
    QString csv = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    for (int k = 0; k < samples; ++k) {
        const float volts = (k / (4 + k / 30'000)) % 2 == 0 ? 0.0f : 5.0f;
        pulses.push_back(volts);
        csv += QString::number(k * 1e-3, 'g', 17) + QLatin1Char(',') + QString::number(volts) +
               QStringLiteral("\r\n");
    }
    Open(Write(QStringLiteral("pulses.csv"), csv));
    auto* chart = Find<Rate_Chart>("MSChart1");
    auto* view = Find<Signal_View>("Signal_View");
    auto* panel = window_->findChild<kiravo::Statistics_Panel*>();
    const std::vector<double> csv_rates = chart->All_Rates();
    QVERIFY(csv_rates.size() > 100);
    const auto csv_whole = view->Pyramid().Whole();
    view->Place_Cursor_At(kiravo::Plot_Cursors::Which::A, 0.5);
    view->Place_Cursor_At(kiravo::Plot_Cursors::Which::B, 1.25);
    const QString csv_cursors = view->Cursor_Readout();
    QString csv_statistics = panel->As_Text();
    kiravo::test::Bin_Waveform first{flat, 1e-3, 0.0};
    kiravo::test::Bin_Waveform second{pulses, 1e-3, 0.0};
    const std::string bytes = kiravo::test::Bin_Bytes({first, second});
    const QString bin = folder_->filePath(QStringLiteral("scope.bin"));
    QFile file(bin);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    QStringList facts;
    dialogs_->import_answer = [&facts](kiravo::Import_Dialog& dialog) {
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("Header_Facts"));
        facts << dialog.findChild<QLabel*>(QStringLiteral("Format_Facts"))->text();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) cells << table->item(row, c)->text();
            facts << cells.join(QLatin1Char('|'));
        }
        dialog.findChild<QComboBox*>(QStringLiteral("Channel"))->setCurrentIndex(1);
        return dialog.Chosen_Channel() == 2;
    };
    dialogs_->messages.clear();
    Open(bin);
    QCOMPARE(dialogs_->imports_shown, 1);
    QCOMPARE(facts.size(), 3);
    QVERIFY2(facts[0].contains(QStringLiteral("keysight-bin")) &&
                 facts[0].contains(QStringLiteral("2 channels")),
             qPrintable(facts[0]));
    // Its label, its length, its interval, where it starts, scale and offset, one segment.
    QCOMPARE(facts[2], QStringLiteral("1|300,000 samples|every 0.001 s|0 s|1|0|one"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("scope.bin"));
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(chart->All_Rates(), csv_rates);
    QCOMPARE(view->Pyramid().Whole().max_value, csv_whole.max_value);
    QCOMPARE(view->Pyramid().Whole().last_time, csv_whole.last_time);
    QCOMPARE(panel->As_Text(),
             csv_statistics.replace(QStringLiteral("pulses.csv"), QStringLiteral("scope.bin")));
    view->Place_Cursor_At(kiravo::Plot_Cursors::Which::A, 0.5);
    view->Place_Cursor_At(kiravo::Plot_Cursors::Which::B, 1.25);
    QCOMPARE(view->Cursor_Readout(), csv_cursors);
    // Zoomed in, the records read again are waveform 2's, each at its time.
    view->xAxis->setRange(1.0, 1.05);
    QTRY_VERIFY(view->Detail_Point_Count() >= 50);
    const auto detail = view->Detail_Data();
    QVERIFY(detail->at(0)->key <= 1.0 && (detail->constEnd() - 1)->key >= 1.05 - 1e-9);
    for (auto p = detail->constBegin(); p != detail->constEnd(); ++p) {
        QCOMPARE(p->value,
                 static_cast<double>(pulses[static_cast<std::size_t>(qRound(p->key / 1e-3))]));
    }
    // F5 reads the same channel again.
    QTest::keyClick(window_.get(), Qt::Key_F5);
    Wait_For_Run();
    QCOMPARE(chart->All_Rates(), csv_rates);
}

void Window_Features_Test::dense_markers_become_a_strip_and_records_hide_the_band() {
    Signal_View view;
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<Signal_View::Stretch> stretches;
    std::vector<double> times;
    std::vector<double> values;
    for (int i = 0; i < 20'000; ++i) {
        stretches.push_back({i * 0.1, i * 0.1 + 0.09, 0.0, 5.0});
        times.push_back(i * 0.1 + 0.05);
        values.push_back(2.5);
    }
    view.Set_Signal(std::move(stretches));
    view.Set_Transitions(times, values);
    view.Show_All();
    view.replot(QCustomPlot::rpImmediateRefresh);
    // 20,000 transitions over some 500 columns: a strip; 20 of them: ticks.
    QVERIFY(view.Markers_As_Density());
    view.xAxis->setRange(100.0, 102.0);
    QVERIFY(!view.Markers_As_Density());
    QVERIFY(view.Band_Shown());
    // The records of the span shown, drawn one by one: the band goes from behind them.
    std::vector<std::pair<double, double>> records;
    for (int i = 990; i <= 1030; ++i) records.emplace_back(i * 0.1, i % 2 * 5.0);
    view.Set_Detail(records);
    QVERIFY(!view.Band_Shown());
    view.xAxis->setRange(0.0, 2000.0);  // beyond the records read: the band again
    QVERIFY(view.Band_Shown());
}

void Window_Features_Test::another_layout_opens_the_import_dialog_and_runs() {
    const QString semicolons = QStringLiteral(KIRAVO_EXAMPLES_DIR "/semicolon_decimal_comma.csv");
    kiravo::Layout chosen;
    dialogs_->import_answer = [&](kiravo::Import_Dialog& dialog) {
        const auto* raw = dialog.findChild<QPlainTextEdit*>(QStringLiteral("Raw_Lines"));
        [&] {
            QVERIFY(raw->toPlainText().startsWith(
                QStringLiteral("Zeit [s];Spannung [V];Strom [A]\n0,0000;")));
        }();
        [&] {
            QCOMPARE(raw->toPlainText().count(QLatin1Char('\n')),
                     kiravo::Import_Dialog::Preview_Lines - 1);
        }();
        const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("Columns_Preview"));
        [&] {
            QCOMPARE(table->columnCount(), 3);
            QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("1: time"));
            QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("2: value"));
            QCOMPARE(table->item(0, 0)->text(), QStringLiteral("0,0000"));
            QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0,237"));
            QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("Decimal_Comma"))->isChecked());
            QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("Header_Lines"))->value(), 1);
            QVERIFY(dialog.Problem().isEmpty());
        }();
        chosen = dialog.Chosen_Layout();
        return true;
    };
    Open(semicolons);
    QCOMPARE(dialogs_->imports_shown, 1);
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages.last().text, QStringLiteral("Done, 78 transition extracted"));
    QCOMPARE(Find<Rate_Chart>("MSChart1")->Drawn_Point_Count(), 77);
    QCOMPARE(chosen.separator, ';');
    // F5 runs it again with the same layout; the layout is kept for the next start.
    QTest::keyClick(window_.get(), Qt::Key_F5);
    Wait_For_Run();
    QVERIFY(window_->Summary_Text().startsWith(QStringLiteral("Done, 78 transition extracted")));
    window_->close();
    const kiravo::Loaded_Window_Settings kept = kiravo::Load_Window_Settings(Settings_Path());
    QVERIFY(kept.problem.isEmpty());
    QVERIFY(kept.settings.has_import_layout);
    QVERIFY(kept.settings.import_layout == chosen);
    // A capture of the own layout goes straight to its run, without the dialog.
    window_ = New_Window();
    dialogs_->imports_shown = 0;
    Open(Example);
    QCOMPARE(dialogs_->imports_shown, 0);
}

void Window_Features_Test::import_preview_follows_each_change() {
    dialogs_->capture_answers << QStringLiteral(KIRAVO_EXAMPLES_DIR "/semicolon_decimal_comma.csv");
    dialogs_->import_answer = [&](kiravo::Import_Dialog& dialog) {
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("Columns_Preview"));
        auto* problem = dialog.findChild<QLabel*>(QStringLiteral("Layout_Problem"));
        auto* run = dialog.findChild<QPushButton*>(QStringLiteral("Run"));
        [&] {
            // No header line: the names are read as data, and the preview says where.
            dialog.findChild<QSpinBox*>(QStringLiteral("Header_Lines"))->setValue(0);
            QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Zeit [s]"));
            QVERIFY2(problem->text().contains(
                         QStringLiteral("Line 1, column 1: \"Zeit [s]\" is not a number")),
                     qPrintable(problem->text()));
            dialog.findChild<QSpinBox*>(QStringLiteral("Header_Lines"))->setValue(1);
            QVERIFY(problem->text().startsWith(QStringLiteral("Each line")));
            // Without the decimal comma the fields are not numbers.
            dialog.findChild<QCheckBox*>(QStringLiteral("Decimal_Comma"))->setChecked(false);
            QVERIFY2(problem->text().contains(QStringLiteral("\"0,0000\" is not a number")),
                     qPrintable(problem->text()));
            dialog.findChild<QCheckBox*>(QStringLiteral("Decimal_Comma"))->setChecked(true);
            // Another value column moves the mark.
            dialog.findChild<QSpinBox*>(QStringLiteral("Value_Column"))->setValue(3);
            QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("3: value"));
            QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("2"));
            // The comma as separator splits the decimals: the layout refuses it, Run is off.
            dialog.findChild<QComboBox*>(QStringLiteral("Separator"))->setCurrentIndex(0);
            QVERIFY(!dialog.Problem().isEmpty());
            QVERIFY(!run->isEnabled());
            dialog.findChild<QComboBox*>(QStringLiteral("Separator"))->setCurrentIndex(1);
            QVERIFY(run->isEnabled());
            // A sample interval instead of the time column.
            dialog.findChild<QRadioButton*>(QStringLiteral("Time_From_Interval"))->setChecked(true);
            QVERIFY(!run->isEnabled());  // no interval yet
            dialog.findChild<QLineEdit*>(QStringLiteral("Sample_Interval"))
                ->setText(QStringLiteral("0.0005"));
            QVERIFY2(run->isEnabled(), qPrintable(dialog.Problem()));
            QCOMPARE(dialog.Chosen_Layout().time_column, 0);
            QCOMPARE(dialog.Chosen_Layout().sample_interval, 0.0005);
        }();
        return false;  // cancelled: nothing runs
    };
    QTest::keyClick(window_.get(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(dialogs_->imports_shown, 1);
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kiravo"));
}

QTEST_MAIN(Window_Features_Test)
#include "window_features_test.moc"
