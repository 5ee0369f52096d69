#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/measure_settings.h"
#include "app/settings_problem.h"
#include "app/window_settings.h"

namespace kiravo {

// The window's words for a settings file or a Measure text it cannot use, exactly: users and the
// window's tests read them.
class Settings_Messages_Test : public QObject {
    Q_OBJECT

  private slots:
    void each_bad_settings_file_is_worded_as_before_data();
    void each_bad_settings_file_is_worded_as_before();
    void each_bad_measure_text_is_worded_as_before_data();
    void each_bad_measure_text_is_worded_as_before();
    void settings_typed_in_the_window_are_worded_as_before();
};

void Settings_Messages_Test::each_bad_settings_file_is_worded_as_before_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");  // {file} stands for the file's path
    const QByteArray good = "version=1\nupper_threshold=7\n";
    const QString dropped = QStringLiteral(
        "The settings in \"{file}\" could not be used (%1). Kiravo starts with its defaults and "
        "will write the file anew when it closes.");
    const QString one_value = QStringLiteral(
        "A setting in \"{file}\" could not be used (%1): it is back to its default, the others "
        "are kept. Kiravo will write the file anew when it closes.");
    QTest::newRow("not text") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                              << dropped.arg(QStringLiteral("it is not a text file"));
    QTest::newRow("another version")
        << QByteArray("version=9\n")
        << dropped.arg(QStringLiteral("it was written by another version, 9"));
    QTest::newRow("version not a number")
        << QByteArray("version=abc\n")
        << dropped.arg(QStringLiteral("\"abc\" is not a valid value of \"version\""));
    QTest::newRow("threshold not a number")
        << good + "lower_threshold=abc\n"
        << one_value.arg(QStringLiteral("\"abc\" is not a valid value of \"lower_threshold\""));
    QTest::newRow("long text cut at 40")
        << good + "multiplier=" + QByteArray(50, 'x') + "\n"
        << one_value.arg(QStringLiteral("\"") + QString(40, QLatin1Char('x')) +
                         QStringLiteral("\" is not a valid value of \"multiplier\""));
    QTest::newRow("edge unknown") << good + "edge=sideways\n"
                                  << one_value.arg(QStringLiteral(
                                         "\"sideways\" is not a valid value of \"edge\""));
    QTest::newRow("flag unknown") << good + "rate_file=maybe\n"
                                  << one_value.arg(QStringLiteral(
                                         "\"maybe\" is not a valid value of \"rate_file\""));
    QTest::newRow("eleven recent files")
        << good + "recent_files=a, b, c, d, e, f, g, h, i, j, k\n"
        << one_value.arg(
               QStringLiteral("\"a list of 11\" is not a valid value of \"recent_files\""));
    QTest::newRow("empty recent file")
        << good + "recent_files=a, \"\"\n"
        << one_value.arg(QStringLiteral("an empty text is not a valid value of \"recent_files\""));
    QTest::newRow("measure text") << good + "[measure]\nholdoff=soon\n"
                                  << one_value.arg(QStringLiteral(
                                         "\"soon\" is not a valid value of \"holdoff\""));
    QTest::newRow("layout separator")
        << good + "[import_layout]\nseparator=65\n"
        << one_value.arg(
               QStringLiteral("\"65\" is not a valid value of \"import_layout/separator\""));
    QTest::newRow("layout that cannot be read")
        << good + "[import_layout]\nseparator=44\ntime_column=2\nvalue_column=2\n"
        << one_value.arg(QStringLiteral(
               "\"The time and the value cannot be the sam\" is not a valid value of "
               "\"import_layout\""));
}

void Settings_Messages_Test::each_bad_settings_file_is_worded_as_before() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kiravo.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(Load_Window_Settings(path).problem, QString(message).replace("{file}", path));
}

void Settings_Messages_Test::each_bad_measure_text_is_worded_as_before_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("number") << "holdoff"
                            << "soon"
                            << "Measure: \u201CHold-off\u201D \"soon\" is not a number.";
    QTest::newRow("whole")
        << "teeth"
        << "many"
        << "Measure: \u201CTeeth\u201D \"many\" is not a whole number from 0 to 16777216.";
    QTest::newRow("switch") << "both-edges"
                            << "maybe"
                            << "Measure: \u201CBoth edges\u201D \"maybe\" is not true or false.";
    QTest::newRow("crossing")
        << "crossing"
        << "middle"
        << "Measure: \u201CCrossing\u201D \"middle\" is not sample or interpolate.";
    QTest::newRow("below 0") << "holdoff"
                             << "-1"
                             << "Measure: \u201CHold-off\u201D must be a time of 0 or more (in "
                                "the capture's unit of time).";
    QTest::newRow("teeth alone") << "teeth"
                                 << "10"
                                 << "Measure: \u201CTeeth\u201D and \u201CMissing\u201D go "
                                    "together: a wheel of N places of which M have no tooth.";
}

void Settings_Messages_Test::each_bad_measure_text_is_worded_as_before() {
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Measure_Texts texts;
    texts.insert(key, text);
    QCOMPARE(Read_Measure_Texts(texts, 4.0, 1.0, '.').problem, message);
}

void Settings_Messages_Test::settings_typed_in_the_window_are_worded_as_before() {
    using Cause = Settings_Problem::Cause;
    QCOMPARE(Settings_Text({.cause = Cause::Not_A_Number, .key = "upper threshold", .text = "x"}),
             QStringLiteral("The upper threshold \"x\" is not a number."));
    QCOMPARE(Settings_Text({.cause = Cause::Not_A_Number, .key = "start time", .text = ""}),
             QStringLiteral("The start time \"\" is not a number."));
    QCOMPARE(Settings_Text({.cause = Cause::Interval_Not_Above_Zero, .text = "-1"}),
             QStringLiteral("The sample interval \"-1\" is not a number above 0."));
    // A recipe that cannot be saved, a capture in another layout, the import preview's fault.
    QCOMPARE(Settings_Text({.cause = Cause::Recipe_Not_Saved,
                            .text = "The upper threshold \"x\" is not a number."}),
             QStringLiteral("The recipe is not saved: The upper threshold \"x\" is not a number."));
    QCOMPARE(Settings_Text({.cause = Cause::Recipe_Not_Written,
                            .key = "/tmp/r.json",
                            .text = "Permission denied"}),
             QStringLiteral("The recipe could not be written to \"/tmp/r.json\": Permission "
                            "denied."));
    QCOMPARE(
        Settings_Text(
            {.cause = Cause::Not_In_Own_Layout, .key = "scope.csv", .text = "2 header line(s)."}),
        QStringLiteral("\"scope.csv\" is not in the capture's own layout. 2 header line(s)."));
    QCOMPARE(Settings_Text({.cause = Cause::Preview_Line_Short, .figure = 7, .wanted = "3"}),
             QStringLiteral("Line 7 has no column 3."));
    QCOMPARE(
        Settings_Text(
            {.cause = Cause::Preview_Not_A_Number, .text = "1.2.3", .figure = 7, .wanted = "2"}),
        QStringLiteral("Line 7, column 2: \"1.2.3\" is not a number."));
}

}  // namespace kiravo

QTEST_GUILESS_MAIN(kiravo::Settings_Messages_Test)
#include "settings_messages_test.moc"
