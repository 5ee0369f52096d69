#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/form1.h"
#include "chart/rate_chart.h"
#include "fake_dialogs.h"

using kiravo::Dialogs;
using kiravo::Form1;
using kiravo::Rate_Chart;
using kiravo::test::Fake_Dialogs;

namespace {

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

}  // namespace

class Form1_Test : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void fresh_start_shows_the_defaults();
    void window_opens_at_its_size_and_resizes_with_the_chart();
    void edge_buttons_are_exclusive();
    void tab_order_puts_lower_before_upper();
    void access_keys_run_the_two_commands();
    void cancelled_dialog_changes_nothing();
    void normal_run_titles_charts_and_reports();
    void rate_file_is_written_when_ticked();
    void failed_runs_explain_and_leave_the_allowed_state_data();
    void failed_runs_explain_and_leave_the_allowed_state();
    void run_after_a_failed_run_works();
    void chart_saves_as_png();
    void long_run_shows_progress_and_cancel_stops_it();
    void a_setting_changed_during_a_run_runs_it_again_after();
    void cancel_ends_a_run_that_waits_on_a_fifo();
    void fewer_transitions_than_before_leave_no_old_points();
    void wide_views_of_many_points_keep_every_extreme();

  private:
    QString Write(const QString& name, const QString& content);
    Fake_Dialogs::Message Last_Message() const { return dialogs_->messages.last(); }
    template <typename T>
    T* Find(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) qFatal("no widget named %s", name);
        return widget;
    }
    void Open(const QString& path);
    void Wait_For_Run();

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<Fake_Dialogs> dialogs_;
    std::unique_ptr<Form1> window_;
};

void Form1_Test::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    dialogs_ = std::make_unique<Fake_Dialogs>();
    window_ = std::make_unique<Form1>(*dialogs_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void Form1_Test::cleanup() {
    window_.reset();
    dialogs_.reset();
    folder_.reset();
}

QString Form1_Test::Write(const QString& name, const QString& content) {
    QString path = folder_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(content.toUtf8());
    return path;
}

void Form1_Test::Open(const QString& path) {
    dialogs_->capture_answers.append(path);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    Wait_For_Run();
}

void Form1_Test::Wait_For_Run() {
    // The run reads on a thread of its own; its end is shown on the window's.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Run_In_Progress(), 60000);
}

void Form1_Test::fresh_start_shows_the_defaults() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kiravo"));
    QCOMPARE(Find<QLineEdit>("Thr_Upper")->text(), QStringLiteral("4"));
    QCOMPARE(Find<QLineEdit>("Thr_Lower")->text(), QStringLiteral("1"));
    QCOMPARE(Find<QLineEdit>("Text1")->text(), QStringLiteral("30"));
    QVERIFY(Find<QRadioButton>("Edge_0")->isChecked());
    QVERIFY(!Find<QRadioButton>("Edge_1")->isChecked());
    QVERIFY(!Find<QCheckBox>("Check1")->isChecked());
    QCOMPARE(QApplication::focusWidget(), Find<QRadioButton>("Edge_0"));
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->toolTip(), QStringLiteral("RPM vs TIME"));
    QCOMPARE(chart->Drawn_Point_Count(), 0);
    const QList<QAction*> items = window_->menuBar()->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("&File"));
    QCOMPARE(items[1]->text(), QStringLiteral("&Capture"));
    QCOMPARE(items[2]->text(), QStringLiteral("&View"));
    QCOMPARE(items[3]->text(), QStringLiteral("&About"));
    // File and About act at once; the capture's other commands are a menu beside File.
    QVERIFY(items[0]->menu() == nullptr);
    QCOMPARE(items[0]->objectName(), QStringLiteral("File_Open"));
    QVERIFY(items[1]->menu() != nullptr);
    QVERIFY(items[3]->menu() == nullptr);
}

void Form1_Test::window_opens_at_its_size_and_resizes_with_the_chart() {
    QVERIFY(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window_->minimumSize() != window_->maximumSize());
    // 8055 by 5025 units of 1/1440 inch: 537 by 335 pixels at 96 dots per inch.
    const double scale = window_->logicalDpiX() / 96.0;
    QCOMPARE(window_->centralWidget()->width(), qRound(537 * scale));
    QCOMPARE(window_->centralWidget()->height(), qRound(335 * scale));
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->geometry().topLeft(), QPoint(qRound(8 * scale), qRound(88 * scale)));
    // Every control inside the client area, none cut off.
    for (const char* name : {"Frame4", "Frame3", "Frame2", "Frame1", "Thr_Upper", "Check1"}) {
        auto* widget = Find<QWidget>(name);
        const QRect place(widget->mapTo(window_->centralWidget(), QPoint(0, 0)), widget->size());
        QVERIFY2(window_->centralWidget()->rect().contains(place), name);
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name);
    }
    // The chart takes the room the window gains; the frames keep their height.
    const QSize chart_before = chart->size();
    const int frame_height = Find<QWidget>("Frame4")->height();
    window_->resize(window_->width() + 400, window_->height() + 300);
    QTRY_VERIFY(chart->width() >= chart_before.width() + 400);
    QVERIFY(chart->height() > chart_before.height() + 100);
    QCOMPARE(Find<QWidget>("Frame4")->height(), frame_height);
}

void Form1_Test::edge_buttons_are_exclusive() {
    auto* rising = Find<QRadioButton>("Edge_0");
    auto* falling = Find<QRadioButton>("Edge_1");
    QTest::mouseClick(falling, Qt::LeftButton);
    QVERIFY(falling->isChecked() && !rising->isChecked());
    QTest::mouseClick(rising, Qt::LeftButton);
    QVERIFY(rising->isChecked() && !falling->isChecked());
}

void Form1_Test::tab_order_puts_lower_before_upper() {
    const char* const order[] = {"Text1", "Thr_Lower", "Thr_Upper", "MSChart1", "Check1"};
    Find<QRadioButton>("Edge_0")->setFocus();
    for (const char* name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() != nullptr, name);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
}

void Form1_Test::access_keys_run_the_two_commands() {
    QTest::keyClick(window_.get(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(Last_Message().kind, Dialogs::Message_Kind::Information);
    QCOMPARE(Last_Message().text.split(QLatin1Char('\n')),
             QStringList({QStringLiteral("\u00A9 2026"), QStringLiteral("The Kiravo developers")}));
    // Alt+F gives the file dialog at once.
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(dialogs_->filters_asked.size(), 1);
    // CSV first (the dialog opens on it), the binary formats, and everything last.
    const QStringList filters = dialogs_->filters_asked.first().split(QStringLiteral(";;"));
    QCOMPARE(filters.first(), QStringLiteral("csv files(*.csv)"));
    QCOMPARE(filters.last(), QStringLiteral("All Files(*.*)"));
    for (const char* pattern : {"*.wav", "*.flac", "*.trc", "*.isf", "*.bin", "*.sr"}) {
        QVERIFY2(filters.filter(QLatin1String(pattern)).size() == 1, pattern);
    }
}

void Form1_Test::cancelled_dialog_changes_nothing() {
    Open(QString());
    QCOMPARE(dialogs_->filters_asked.size(), 1);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kiravo"));
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(Find<Rate_Chart>("MSChart1")->Drawn_Point_Count(), 0);
}

void Form1_Test::normal_run_titles_charts_and_reports() {
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("engine_run_up.csv"));
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(Last_Message().text, QStringLiteral("Done, 156 transition extracted"));
    QCOMPARE(Last_Message().kind, Dialogs::Message_Kind::Plain);
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->Drawn_Point_Count(), 155);
    QCOMPARE(chart->Model().Points().first().key, 2.0);
    QCOMPARE(chart->Model().Points().last().key, 156.0);
    // Two pulses a revolution from 600 to 3000 RPM, and the default multiplier reads RPM.
    for (const QCPGraphData& point : chart->Model().Points()) {
        QVERIFY2(point.value > 500 && point.value < 3200, qPrintable(QString::number(point.value)));
    }
}

void Form1_Test::rate_file_is_written_when_ticked() {
    const QString path = Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3));
    Find<QCheckBox>("Check1")->setChecked(true);
    Open(path);
    QCOMPARE(Last_Message().text, QStringLiteral("Done, 3 transition extracted"));
    QFile rates(folder_->filePath(QStringLiteral("three_out.csv")));
    QVERIFY(rates.open(QIODevice::ReadOnly));
    QCOMPARE(rates.readAll(), QByteArray("0.11,0,12.5\r\n0.19,0,12.5\r\n"));
}

void Form1_Test::failed_runs_explain_and_leave_the_allowed_state_data() {
    QTest::addColumn<QString>("content");  // empty: no such file
    QTest::addColumn<QString>("multiplier");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("message_part");
    QTest::addColumn<bool>("title_changes");
    // Points drawn after the failed run: 155 when the chart still shows the earlier run.
    QTest::addColumn<int>("points");
    const QString one_record = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n0,1\r\n");
    const auto row = [](const char* name, const QString& content, const char* multiplier,
                        const char* lower, const char* message_part, bool title_changes,
                        int points) {
        QTest::newRow(name) << content << QString::fromLatin1(multiplier)
                            << QString::fromLatin1(lower) << QString::fromLatin1(message_part)
                            << title_changes << points;
    };
    row("missing file", QString(), "30", "1", "No such file", false, 155);
    row("multiplier not a number", Capture_Of_Pulses(3), "x", "1",
        "multiplier \"x\" is not a number", false, 155);
    row("one record only", one_record, "30", "1", "holds 1 record(s)", true, 155);
    row("threshold not a number", Capture_Of_Pulses(3), "30", "one", "lower threshold \"one\"",
        true, 0);
    row("zero interval", Capture_Of_Pulses(4, 0.0), "30", "1", "Transitions 1 and 2", true, 0);
    row("bad record after two rates", Capture_Of_Pulses(3) + QStringLiteral("1e999,0\r\n"), "30",
        "1", "beyond the range", true, 2);
}

void Form1_Test::failed_runs_explain_and_leave_the_allowed_state() {
    QFETCH(QString, content);
    QFETCH(QString, multiplier);
    QFETCH(QString, lower);
    QFETCH(QString, message_part);
    QFETCH(bool, title_changes);
    QFETCH(int, points);

    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->Drawn_Point_Count(), 155);
    dialogs_->messages.clear();

    Find<QLineEdit>("Text1")->setText(multiplier);
    Find<QLineEdit>("Thr_Lower")->setText(lower);
    const QString path = content.isEmpty() ? folder_->filePath(QStringLiteral("gone.csv"))
                                           : Write(QStringLiteral("bad.csv"), content);
    Open(path);
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(Last_Message().kind, Dialogs::Message_Kind::Warning);
    QVERIFY2(Last_Message().text.contains(message_part), qPrintable(Last_Message().text));
    QCOMPARE(window_->windowTitle(),
             title_changes ? QFileInfo(path).fileName() : QStringLiteral("engine_run_up.csv"));
    QCOMPARE(chart->Drawn_Point_Count(), points);
}

void Form1_Test::run_after_a_failed_run_works() {
    Find<QLineEdit>("Thr_Upper")->setText(QStringLiteral("?"));
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    QCOMPARE(Last_Message().kind, Dialogs::Message_Kind::Warning);
    Find<QLineEdit>("Thr_Upper")->setText(QStringLiteral("4"));
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    QCOMPARE(Last_Message().text, QStringLiteral("Done, 156 transition extracted"));
}

void Form1_Test::chart_saves_as_png() {
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    dialogs_->export_answer.path = folder_->filePath(QStringLiteral("chart.png"));
    emit Find<Rate_Chart>("MSChart1")->Save_Image_Requested();
    QImage image(dialogs_->export_answer.path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), Find<Rate_Chart>("MSChart1")->size());
}

void Form1_Test::long_run_shows_progress_and_cancel_stops_it() {
    // A device that never ends: the window stays live with a progress bar, no second run
    // starts over it, and Cancel ends it.
    dialogs_->capture_answers.append(QStringLiteral("/dev/zero"));
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(window_->Run_In_Progress());
    auto* progress = Find<QProgressBar>("Run_Progress");
    auto* cancel = Find<QPushButton>("Cancel_Run");
    QTRY_VERIFY(progress->isVisible() && cancel->isVisible());
    QTRY_COMPARE(window_->windowTitle(), QStringLiteral("zero"));
    // The event loop runs meanwhile: a timer of the window's thread fires.
    bool timer_fired = false;
    QTimer::singleShot(10, window_.get(), [&] { timer_fired = true; });
    QTRY_VERIFY(timer_fired);
    QVERIFY(window_->Run_In_Progress());
    // Opening another file is refused while this one reads.
    const qsizetype asked = dialogs_->filters_asked.size();
    dialogs_->capture_answers.append(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QCOMPARE(dialogs_->filters_asked.size(), asked);
    QVERIFY(dialogs_->messages.isEmpty());
    QTest::mouseClick(cancel, Qt::LeftButton);
    Wait_For_Run();
    QVERIFY(!progress->isVisible());
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(Last_Message().kind, Dialogs::Message_Kind::Warning);
    QCOMPARE(Last_Message().text, QStringLiteral("Cancelled"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("zero"));
}

void Form1_Test::a_setting_changed_during_a_run_runs_it_again_after() {
    // A FIFO holds the run until the test writes the capture into it.
    const QString fifo = folder_->filePath(QStringLiteral("fifo.csv"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const auto feed = [&fifo](const QString& content) {
        // Opening for writing succeeds once the run has opened it for reading.
        int descriptor = -1;
        for (int tries = 0; descriptor < 0 && tries < 400; ++tries) {
            descriptor = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (descriptor < 0) QTest::qWait(25);
        }
        QVERIFY(descriptor >= 0);
        ::fcntl(descriptor, F_SETFL, 0);
        const QByteArray bytes = content.toUtf8();
        QCOMPARE(::write(descriptor, bytes.constData(), static_cast<size_t>(bytes.size())),
                 static_cast<ssize_t>(bytes.size()));
        ::close(descriptor);
    };
    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    dialogs_->capture_answers.append(fifo);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(window_->Run_In_Progress());
    auto* multiplier = Find<QLineEdit>("Text1");
    multiplier->selectAll();
    QTest::keyClicks(multiplier, QStringLiteral("60"));
    QVERIFY2(window_->Summary_Text().contains(QStringLiteral("when this run ends")),
             qPrintable(window_->Summary_Text()));
    feed(Capture_Of_Pulses(3));
    QVERIFY2(finished.wait(20000), qPrintable(window_->Summary_Text()));
    // The run read its multiplier once, at its start.
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(Last_Message().text, QStringLiteral("Done, 3 transition extracted"));
    QCOMPARE(chart->Model().Points().first().value, 375.0);
    // Then it runs again by itself, with the new one.
    QVERIFY(window_->Run_In_Progress());
    feed(Capture_Of_Pulses(3));
    QVERIFY(finished.wait(20000));
    QCOMPARE(chart->Model().Points().first().value, 750.0);
    QCOMPARE(dialogs_->messages.size(), 1);  // the run again reports in the summary line
    QVERIFY(window_->Summary_Text().startsWith(QStringLiteral("Done, 3 transition extracted")));
}

void Form1_Test::cancel_ends_a_run_that_waits_on_a_fifo() {
    // No writer: the run's open waits for ever, and never gets to a progress report.
    const QString fifo = folder_->filePath(QStringLiteral("silent.csv"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    dialogs_->messages.clear();
    dialogs_->capture_answers.append(fifo);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::qWait(100);
    QVERIFY(window_->Run_In_Progress());
    // Esc where the focus is (the edge buttons), as a user presses it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Wait_For_Run();
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(Last_Message().text, QStringLiteral("Cancelled"));
    // The window is free for the next run at once.
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    QCOMPARE(Last_Message().text, QStringLiteral("Done, 156 transition extracted"));
    // A writer that comes and goes lets the abandoned run end by itself, unheard.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    QVERIFY(writer >= 0);
    ::close(writer);
    QTest::qWait(200);
    QCOMPARE(dialogs_->messages.size(), 2);
    QCOMPARE(window_->windowTitle(), QStringLiteral("engine_run_up.csv"));
}

void Form1_Test::fewer_transitions_than_before_leave_no_old_points() {
    Open(QStringLiteral(KIRAVO_EXAMPLES_DIR "/engine_run_up.csv"));
    Open(Write(QStringLiteral("three.csv"), Capture_Of_Pulses(3)));
    auto* chart = Find<Rate_Chart>("MSChart1");
    QCOMPARE(chart->Drawn_Point_Count(), 2);
    QCOMPARE(chart->Model().Points().last().key, 3.0);
}

void Form1_Test::wide_views_of_many_points_keep_every_extreme() {
    Rate_Chart chart;
    chart.resize(800, 400);
    chart.Init_MSChart1();
    const int points = 1'000'000;
    for (int n = 2; n <= points + 1; ++n) {
        chart.Write_Point(n, n % 99'991 == 0 ? 9000.0 : 1000.0 + (n % 7));
    }
    chart.Trim(points + 1);
    QCOMPARE(chart.Drawn_Point_Count(), points);
    // The full view draws an outline of far fewer points, with every spike in it.
    const auto drawn = chart.graph(0)->data();
    QVERIFY(drawn->size() < points / 10);
    int spikes = 0;
    for (const QCPGraphData& point : *drawn) spikes += point.value == 9000.0 ? 1 : 0;
    QCOMPARE(spikes, points / 99'991);
    // Zoomed in, every point is drawn again.
    chart.xAxis->setRange(1000, 2000);
    QCOMPARE(chart.graph(0)->data()->size(), points);
}

QTEST_MAIN(Form1_Test)
#include "form1_test.moc"
