#include <cmath>
#include <memory>

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "analysis/read/layout.h"
#include "app/form1.h"
#include "app/histogram_view.h"
#include "app/measure_group.h"
#include "app/statistics_panel.h"
#include "chart/signal_view.h"
#include "fake_dialogs.h"

using kiravo::Form1;
using kiravo::test::Fake_Dialogs;

namespace {

// A pulse train of periods of 20 and 22 records (0.01 apart), rising at each period's start;
// every third period has a glitch in its low part (four records high, the shortest pulse the
// rule sees), dated 0.13 after its rise, and the time jumps by 1 once: a hold-off of 0.18
// rejects exactly the glitches.
QString Capture_With_Glitches(int periods, int* glitches) {
    QString text = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n");
    double time = 0.0;
    *glitches = 0;
    for (int period = 0; period < periods; ++period) {
        const int length = period % 2 == 0 ? 20 : 22;
        const bool glitch = period % 3 == 1;
        *glitches += glitch ? 1 : 0;
        for (int k = 0; k < length; ++k) {
            const bool high = k < 10 || (glitch && k >= 13 && k <= 16);
            text += QString::number(time, 'g', 17) + (high ? ",5\r\n" : ",0\r\n");
            time += 0.01;
        }
        if (period == periods / 2) time += 1.0;
    }
    return text;
}

}  // namespace

class Measure_Test : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void bad_measure_values_block_the_run_data();
    void bad_measure_values_block_the_run();
    void a_measure_change_runs_again_and_figures_show_only_when_measured();
    void recipe_saved_by_the_window_gives_kiravo_cli_the_same_figures();
    void recipe_keeps_the_import_layout_data();
    void recipe_keeps_the_import_layout();
    void damaged_recipe_is_refused_with_its_key_named_data();
    void damaged_recipe_is_refused_with_its_key_named();
    void measure_settings_are_kept_between_starts();

  private:
    QString Write(const QString& name, const QByteArray& content);
    QLineEdit* Field(const char* key);
    void Type(const char* key, const QString& text);
    void Open(const QString& path);

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<Fake_Dialogs> dialogs_;
    std::unique_ptr<Form1> window_;
};

void Measure_Test::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    dialogs_ = std::make_unique<Fake_Dialogs>();
    window_ = std::make_unique<Form1>(*dialogs_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void Measure_Test::cleanup() {
    window_.reset();
    dialogs_.reset();
    folder_.reset();
}

QString Measure_Test::Write(const QString& name, const QByteArray& content) {
    QString path = folder_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

QLineEdit* Measure_Test::Field(const char* key) {
    const QString name = QStringLiteral("Measure_") + QString::fromLatin1(key).replace('-', '_');
    auto* field = window_->findChild<QLineEdit*>(name);
    if (field == nullptr) qFatal("no field %s", qPrintable(name));
    return field;
}

void Measure_Test::Type(const char* key, const QString& text) {
    QLineEdit* field = Field(key);
    field->selectAll();
    QTest::keyClicks(field, text);  // as the user does: the window hears the edit
}

void Measure_Test::Open(const QString& path) {
    dialogs_->capture_answers.append(path);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Run_In_Progress(), 60000);
}

void Measure_Test::bad_measure_values_block_the_run_data() {
    QTest::addColumn<QStringList>("keys_and_texts");
    QTest::addColumn<bool>("interpolate");
    QTest::addColumn<QString>("named");
    QTest::newRow("negative hold-off") << QStringList{"holdoff", "-1"} << false << "Hold-off";
    QTest::newRow("zero teeth") << QStringList{"teeth", "0", "missing", "1"} << false << "Teeth";
    QTest::newRow("missing as many as teeth")
        << QStringList{"teeth", "4", "missing", "4"} << false << "Missing";
    QTest::newRow("level outside both thresholds") << QStringList{"level", "7"} << true << "Level";
    QTest::newRow("not a number") << QStringList{"max-rate", "fast"} << false << "Max rate";
}

void Measure_Test::bad_measure_values_block_the_run() {
    QFETCH(QStringList, keys_and_texts);
    QFETCH(bool, interpolate);
    QFETCH(QString, named);
    int glitches = 0;
    const QString capture = Write("pulses.csv", Capture_With_Glitches(6, &glitches).toLatin1());
    window_->Measure().show();
    if (interpolate) {
        auto* crossing = window_->findChild<QComboBox*>(QStringLiteral("Measure_crossing"));
        QVERIFY(crossing != nullptr);
        crossing->setFocus();
        QTest::keyClick(crossing, Qt::Key_Down);
        QCOMPARE(crossing->currentData().toString(), QStringLiteral("interpolate"));
    }
    for (qsizetype i = 0; i + 1 < keys_and_texts.size(); i += 2) {
        Type(keys_and_texts[i].toLatin1().constData(), keys_and_texts[i + 1]);
    }
    auto* hint = window_->findChild<QLabel*>(QStringLiteral("Settings_Hint"));
    QVERIFY(hint->isVisibleTo(window_.get()));
    QVERIFY2(hint->text().contains(named), qPrintable(hint->text()));

    Open(capture);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kiravo"));  // no run began
    QVERIFY(window_->Current_File().isEmpty());
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].kind, kiravo::Dialogs::Message_Kind::Warning);
    QVERIFY2(dialogs_->messages[0].text.contains(named), qPrintable(dialogs_->messages[0].text));
}

void Measure_Test::a_measure_change_runs_again_and_figures_show_only_when_measured() {
    int glitches = 0;
    const QString capture = Write("pulses.csv", Capture_With_Glitches(12, &glitches).toLatin1());
    Open(capture);
    const kiravo::Statistics_Panel& panel = window_->Statistics();
    QVERIFY(panel.Measurement(QStringLiteral("rejected.count")).isEmpty());  // a plain run
    QCOMPARE(window_->Signal().Rejected_Marker_Count(), 0);
    const QString plain_count = panel.Cell(0, 0);

    QSignalSpy finished(window_.get(), &Form1::Run_Finished);
    Type("holdoff", QStringLiteral("0.18"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(panel.Measurement(QStringLiteral("rejected.count")), QString::number(glitches));
    QCOMPARE(window_->Signal().Rejected_Marker_Count(), glitches);
    QCOMPARE(panel.Cell(0, 0).toInt(), plain_count.toInt() - glitches);

    Type("holdoff", QString());
    QTest::keyClick(Field("holdoff"), Qt::Key_Backspace);
    QVERIFY(finished.wait(10000));
    QVERIFY(panel.Measurement(QStringLiteral("rejected.count")).isEmpty());
    QCOMPARE(window_->Signal().Rejected_Marker_Count(), 0);
    QCOMPARE(panel.Cell(0, 0), plain_count);
}

void Measure_Test::recipe_saved_by_the_window_gives_kiravo_cli_the_same_figures() {
    int glitches = 0;
    const QString capture = Write("pulses.csv", Capture_With_Glitches(30, &glitches).toLatin1());
    Type("holdoff", QStringLiteral("0.18"));
    Type("gap", QStringLiteral("10"));
    Type("histogram", QStringLiteral("7"));
    window_->findChild<QCheckBox*>(QStringLiteral("Measure_both_edges"))->click();
    auto* crossing = window_->findChild<QComboBox*>(QStringLiteral("Measure_crossing"));
    crossing->setFocus();
    QTest::keyClick(crossing, Qt::Key_Down);
    Open(capture);
    QVERIFY2(dialogs_->messages.size() == 1 &&
                 dialogs_->messages[0].kind == kiravo::Dialogs::Message_Kind::Plain,
             qPrintable(window_->Summary_Text()));
    const kiravo::Statistics_Panel& panel = window_->Statistics();
    QCOMPARE(panel.Measurement(QStringLiteral("rejected.count")), QString::number(glitches));
    QCOMPARE(window_->Signal().Rejected_Marker_Count(), glitches);

    const QString recipe = folder_->filePath(QStringLiteral("saved.json"));
    dialogs_->recipe_answers.append(recipe);
    QMetaObject::invokeMethod(window_->findChild<QAction*>(QStringLiteral("Save_Recipe")),
                              "trigger");
    QVERIFY2(QFile::exists(recipe), qPrintable(window_->Summary_Text()));

    QProcess cli;
    cli.start(QStringLiteral(KIRAVO_CLI),
              {QStringLiteral("--recipe"), recipe, QStringLiteral("--json"), capture});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QVERIFY2(!json.isEmpty(), "kiravo-cli printed no JSON");
    QCOMPARE(json[QStringLiteral("measure")][QStringLiteral("holdoff")].toDouble(), 0.18);

    // The window shows 8 digits; kiravo-cli prints every one.
    const auto same = [](const QString& shown, const QJsonValue& printed, const QString& what) {
        if (printed.isNull()) {
            QVERIFY2(shown == QStringLiteral("–"), qPrintable(what + ": " + shown));
            return;
        }
        bool ok = false;
        const double value = shown.toDouble(&ok);
        QVERIFY2(ok, qPrintable(what + ": " + shown));
        const double expected = printed.toDouble();
        QVERIFY2(std::abs(value - expected) <= 1e-7 * std::abs(expected) + 1e-300,
                 qPrintable(QStringLiteral("%1: window %2, kiravo-cli %3")
                                .arg(what, shown)
                                .arg(expected, 0, 'g', 17)));
    };
    const QJsonObject rates = json[QStringLiteral("rates")].toObject();
    const char* const rate_keys[] = {"count", "min", "max", "mean", "median", "stdev"};
    for (int figure = 0; figure < 6; ++figure) {
        same(panel.Cell(figure, 0), rates[QLatin1String(rate_keys[figure])],
             QLatin1String(rate_keys[figure]));
    }
    const QStringList measured = {"rates.p1",
                                  "rates.p5",
                                  "rates.p95",
                                  "rates.p99",
                                  "jitter.period",
                                  "jitter.cycle_to_cycle_rms",
                                  "jitter.cycle_to_cycle_max",
                                  "jitter.tie_rms",
                                  "jitter.tie_peak",
                                  "rejected.count",
                                  "duty.count",
                                  "duty.mean",
                                  "duty.min",
                                  "duty.max",
                                  "duty.high.mean",
                                  "duty.low.mean",
                                  "gaps.count",
                                  "gaps.first_time",
                                  "gaps.steps_back"};
    for (const QString& key : measured) {
        QJsonValue printed = json;
        for (const QString& part : key.split(QLatin1Char('.'))) printed = printed[part];
        QVERIFY2(!printed.isUndefined(), qPrintable(key));
        same(panel.Measurement(key), printed, key);
    }
    QCOMPARE(json[QStringLiteral("gaps")][QStringLiteral("count")].toInt(), 1);

    // And back: the recipe opened in the window gives it the same settings.
    const kiravo::Measure_Texts saved = window_->Measure().Texts();
    window_->Measure().Set_Texts({});
    window_->findChild<QLineEdit*>(QStringLiteral("Thr_Upper"))->setText(QStringLiteral("3"));
    dialogs_->recipe_answers.append(recipe);
    QMetaObject::invokeMethod(window_->findChild<QAction*>(QStringLiteral("Open_Recipe")),
                              "trigger");
    QCOMPARE(window_->Measure().Texts(), saved);
    QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("Thr_Upper"))->text(),
             QStringLiteral("4"));
    const QJsonArray counts = json[QStringLiteral("histogram")][QStringLiteral("counts")].toArray();
    const kiravo::Rate_Histogram& shown = window_->Histogram().Shown();
    QCOMPARE(static_cast<qsizetype>(shown.counts.size()), counts.size());
    for (qsizetype bin = 0; bin < counts.size(); ++bin) {
        QCOMPARE(shown.counts[static_cast<std::size_t>(bin)], counts[bin].toInteger());
    }
}

void Measure_Test::recipe_keeps_the_import_layout_data() {
    QTest::addColumn<bool>("time_column");
    QTest::newRow("time column") << true;
    QTest::newRow("sample interval") << false;
}

void Measure_Test::recipe_keeps_the_import_layout() {
    QFETCH(bool, time_column);
    // Semicolons and decimal commas, a line of header, the value in the last column.
    QByteArray text = "note;time;value\n";
    for (int record = 0; record < 400; ++record) {
        const int length = record / 40 % 2 == 0 ? 8 : 10;
        text += "x;" + QByteArray::number(record * 0.002 + 1.0, 'g', 12).replace('.', ',') +
                (record % length < length / 2 ? ";4,5\n" : ";0,5\n");
    }
    const QString capture = Write("stand.txt", text);
    kiravo::Layout layout;
    layout.records = kiravo::Layout::Records::Lines;
    layout.header_lines = 1;
    layout.separator = ';';
    layout.decimal_comma = true;
    layout.time_column = time_column ? 2 : 0;
    layout.sample_interval = time_column ? 0.0 : 0.002;
    layout.start_time = time_column ? 0.0 : 1.0;
    layout.value_column = 3;
    window_->Open_Capture_With_Layout(capture, layout);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Run_In_Progress(), 60000);
    QVERIFY(window_->Statistics().Cell(0, 0).toInt() > 10);

    const QString recipe = folder_->filePath(QStringLiteral("stand.json"));
    dialogs_->recipe_answers.append(recipe);
    QMetaObject::invokeMethod(window_->findChild<QAction*>(QStringLiteral("Save_Recipe")),
                              "trigger");
    QProcess cli;
    cli.start(QStringLiteral(KIRAVO_CLI),
              {QStringLiteral("--recipe"), recipe, QStringLiteral("--json"), capture});
    QVERIFY(cli.waitForFinished(60000));
    const QJsonObject json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject rates = json[QStringLiteral("rates")].toObject();
    QCOMPARE(window_->Statistics().Cell(0, 0), QString::number(rates["count"].toInt()));
    QCOMPARE(window_->Statistics().Cell(3, 0), QString::number(rates["mean"].toDouble(), 'g', 8));
    QCOMPARE(json["layout"]["value_column"].toInt(), 3);
}

void Measure_Test::damaged_recipe_is_refused_with_its_key_named_data() {
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown version")
        << QByteArray(R"({"kiravo_recipe": 2, "upper": 3})") << "kiravo_recipe";
    QTest::newRow("unknown key") << QByteArray(R"({"kiravo_recipe": 1, "uper": 3})") << "uper";
    QTest::newRow("bad value") << QByteArray(R"({"kiravo_recipe": 1, "holdoff": "soon"})")
                               << "holdoff";
    QTest::newRow("zero teeth")
        << QByteArray(R"({"kiravo_recipe": 1, "upper": 3, "teeth": 0, "missing": 1})") << "teeth";
}

void Measure_Test::damaged_recipe_is_refused_with_its_key_named() {
    QFETCH(QByteArray, recipe);
    QFETCH(QString, key);
    Type("max-rate", QStringLiteral("900"));
    const kiravo::Measure_Texts before = window_->Measure().Texts();
    dialogs_->recipe_answers.append(Write("damaged.json", recipe));
    QMetaObject::invokeMethod(window_->findChild<QAction*>(QStringLiteral("Open_Recipe")),
                              "trigger");
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].kind, kiravo::Dialogs::Message_Kind::Warning);
    QVERIFY2(dialogs_->messages[0].text.contains('"' + key + '"'),
             qPrintable(dialogs_->messages[0].text));
    QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("Thr_Upper"))->text(),
             QStringLiteral("4"));
    QCOMPARE(window_->Measure().Texts(), before);
}

void Measure_Test::measure_settings_are_kept_between_starts() {
    const QString settings = folder_->filePath(QStringLiteral("kiravo.ini"));
    window_ = std::make_unique<Form1>(*dialogs_, settings);
    Type("pulses-per-rev", QStringLiteral("4"));
    window_->findChild<QCheckBox*>(QStringLiteral("Measure_per_revolution"))->click();
    window_->close();
    window_ = std::make_unique<Form1>(*dialogs_, settings);
    QVERIFY(window_->Settings_Problem().isEmpty());
    QCOMPARE(Field("pulses-per-rev")->text(), QStringLiteral("4"));
    QVERIFY(window_->findChild<QCheckBox*>(QStringLiteral("Measure_per_revolution"))->isChecked());
    QCOMPARE(Field("step-window")->text(), QStringLiteral("5"));

    // A bad value of the group costs that value only, with a word.
    window_.reset();
    QFile file(settings);
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n[measure]\nteeth=many\nholdoff=0.5\n");
    file.close();
    window_ = std::make_unique<Form1>(*dialogs_, settings);
    QVERIFY2(window_->Settings_Problem().contains(QStringLiteral("teeth")),
             qPrintable(window_->Settings_Problem()));
    QVERIFY(Field("teeth")->text().isEmpty());
    QCOMPARE(Field("holdoff")->text(), QStringLiteral("0.5"));
}

QTEST_MAIN(Measure_Test)
#include "measure_test.moc"
