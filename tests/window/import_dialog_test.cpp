// The import dialog's preview splits and reads fields as the run does.
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "app/import_dialog.h"

namespace {

kiravo::Layout Lines_Layout(char separator, int header_lines = 1) {
    kiravo::Layout layout;
    layout.records = kiravo::Layout::Records::Lines;
    layout.separator = separator;
    layout.header_lines = header_lines;
    return layout;
}

}  // namespace

class Import_Dialog_Test : public QObject {
    Q_OBJECT

  private slots:
    void fields_that_the_run_refuses_are_marked_data();
    void fields_that_the_run_refuses_are_marked();
    void lines_split_as_the_reading_splits_them();
    void the_interval_is_read_by_the_runs_rule();
};

void Import_Dialog_Test::fields_that_the_run_refuses_are_marked_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("number");
    QTest::newRow("plain") << "4.75" << true;
    QTest::newRow("exponent") << "2.5e-3" << true;
    QTest::newRow("infinity") << "inf" << false;
    QTest::newRow("not a number") << "nan" << false;
    QTest::newRow("a group separator") << "1,000" << false;
    QTest::newRow("hex") << "0x10" << false;
}

void Import_Dialog_Test::fields_that_the_run_refuses_are_marked() {
    QFETCH(QString, value);
    QFETCH(bool, number);
    const std::string start = "t;v\n0.1;" + value.toStdString() + "\n0.2;1\n";
    kiravo::Import_Dialog dialog(nullptr, QStringLiteral("x.csv"), start, Lines_Layout(';'), {});
    const QString problem = dialog.findChild<QLabel*>(QStringLiteral("Layout_Problem"))->text();
    QCOMPARE(problem.contains(QStringLiteral("is not a number")), !number);
}

void Import_Dialog_Test::lines_split_as_the_reading_splits_them() {
    // CR alone ends a line, a byte order mark is no part of the first field, two tabs make
    // an empty column.
    const std::string start = "\xEF\xBB\xBFtime\tch1\tch2\r0.1\t\t4.5\r0.2\t\t0.5\r";
    kiravo::Layout layout = Lines_Layout('\t');
    layout.value_column = 3;
    kiravo::Import_Dialog dialog(nullptr, QStringLiteral("x.tsv"), start, layout, {});
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("Columns_Preview"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QString());
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("0.5"));
    QVERIFY(dialog.Problem().isEmpty());
}

void Import_Dialog_Test::the_interval_is_read_by_the_runs_rule() {
    kiravo::Import_Dialog dialog(nullptr, QStringLiteral("x.csv"), "v\n1\n2\n", Lines_Layout(','),
                                 {});
    dialog.findChild<QRadioButton*>(QStringLiteral("Time_From_Interval"))->setChecked(true);
    auto* interval = dialog.findChild<QLineEdit*>(QStringLiteral("Sample_Interval"));
    for (const char* refused : {"inf", "1e999", "0x1", "-0.5"}) {
        interval->setText(QString::fromLatin1(refused));
        QVERIFY2(!dialog.Problem().isEmpty(), refused);
    }
    interval->setText(QStringLiteral("0.0005"));
    QVERIFY2(dialog.Problem().isEmpty(), qPrintable(dialog.Problem()));
    QCOMPARE(dialog.Chosen_Layout().sample_interval, 0.0005);
}

QTEST_MAIN(Import_Dialog_Test)
#include "import_dialog_test.moc"
