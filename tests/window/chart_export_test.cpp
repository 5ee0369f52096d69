#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "chart/chart_export.h"
#include "chart/rate_chart.h"

using kiravo::Export_Chart;
using kiravo::Rate_Chart;

class Chart_Export_Test : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void each_form_writes_a_file_that_parses_data();
    void each_form_writes_a_file_that_parses();
    void failures_name_the_file_data();
    void failures_name_the_file();
    void a_full_disk_keeps_the_old_file_data();
    void a_full_disk_keeps_the_old_file();
    void what_is_not_a_file_of_its_own_is_refused();

  private:
    QTemporaryDir folder_;
    std::unique_ptr<Rate_Chart> chart_;
};

void Chart_Export_Test::init() {
    chart_ = std::make_unique<Rate_Chart>();
    chart_->resize(500, 300);
    chart_->Init_MSChart1();
    for (int n = 2; n <= 200; ++n) chart_->Write_Point(n, 1000.0 + n * 3.0);
    chart_->Trim(200);
}

void Chart_Export_Test::each_form_writes_a_file_that_parses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("expected_size");  // pixels of a PNG, user units of the others
    QTest::newRow("png at the chart's size") << "a.png" << 0 << 0 << 1.0 << QSize(500, 300);
    QTest::newRow("png at a chosen size and scale")
        << "b.PNG" << 800 << 450 << 2.0 << QSize(1600, 900);
    QTest::newRow("svg") << "c.svg" << 640 << 480 << 1.0 << QSize(640, 480);
    QTest::newRow("pdf") << "d.pdf" << 640 << 480 << 1.0 << QSize(640, 480);
}

void Chart_Export_Test::each_form_writes_a_file_that_parses() {
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, scale);
    QFETCH(QSize, expected_size);
    const QString path = folder_.filePath(name);
    const std::string error = Export_Chart(*chart_, path, width, height, scale);
    QVERIFY2(error.empty(), error.c_str());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("png")) {
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.size(), expected_size);
        // Not a blank picture: the series' colour is in it.
        bool line_seen = false;
        for (int y = 0; y < image.height() && !line_seen; ++y) {
            for (int x = 0; x < image.width() && !line_seen; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                line_seen = pixel.blue() > 120 && pixel.red() < 60;
            }
        }
        QVERIFY(line_seen);
    } else if (extension == QLatin1String("svg")) {
        QSvgRenderer renderer(bytes);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox().size(), expected_size);
        QVERIFY(bytes.contains("<path") || bytes.contains("<polyline"));
    } else {
        QVERIFY(bytes.startsWith("%PDF-1."));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        // One page, as large as asked (points at 72 per inch, from 96 pixels per inch).
        QVERIFY(bytes.contains("/Type /Page"));
        const QRegularExpression media(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        const auto match = media.match(QString::fromLatin1(bytes));
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toDouble() > 0 && match.captured(2).toDouble() > 0);
        QCOMPARE(qRound(match.captured(1).toDouble() / match.captured(2).toDouble() * 100),
                 qRound(100.0 * expected_size.width() / expected_size.height()));
        // A page of paper, not of the screen: A4 across, filled on one side.
        const double across = match.captured(1).toDouble();
        const double down = match.captured(2).toDouble();
        QVERIFY2(across <= 843 && down <= 596 && (across >= 840 || down >= 593),
                 qPrintable(match.captured(0)));
    }
}

void Chart_Export_Test::failures_name_the_file_data() {
    QTest::addColumn<QString>("name");  // under the test's folder
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown extension") << "chart.jpg" << 0 << 1.0 << ".png, .svg or .pdf";
    QTest::newRow("no extension") << "chart" << 0 << 1.0 << ".png, .svg or .pdf";
    QTest::newRow("missing folder") << "no/such/chart.svg" << 0 << 1.0 << "does not exist";
    QTest::newRow("a folder") << "." << 0 << 1.0 << ".png, .svg or .pdf";
    QTest::newRow("negative size") << "chart.png" << -5 << 1.0 << "cannot be drawn";
    QTest::newRow("zero scale") << "chart.png" << 0 << 0.0 << "scale";
}

void Chart_Export_Test::failures_name_the_file() {
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(double, scale);
    QFETCH(QString, reason);
    const QString path = folder_.filePath(name);
    const QString error = QString::fromStdString(Export_Chart(*chart_, path, width, width, scale));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!QFileInfo(path).isFile());
}

void Chart_Export_Test::a_full_disk_keeps_the_old_file_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("old_file");
    for (const char* name : {"chart.png", "chart.svg", "chart.pdf"}) {
        QTest::newRow((name + QStringLiteral(" over an old one")).toUtf8()) << name << true;
        QTest::newRow(name) << name << false;
    }
}

// A disk that fills while the chart is drawn (here: a limit on the size of files) leaves the
// old file as it was, or none, and nothing half drawn beside it.
void Chart_Export_Test::a_full_disk_keeps_the_old_file() {
    QFETCH(QString, name);
    QFETCH(bool, old_file);
    const QTemporaryDir folder;
    const QString path = folder.filePath(name);
    if (old_file) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old chart");
    }
    rlimit limits{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limits), 0);
    const rlimit saved = limits;
    limits.rlim_cur = 600;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limits), 0);
    const QString error = QString::fromStdString(Export_Chart(*chart_, path, 800, 600, 1.0));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY2(error.contains(path) && error.contains(QStringLiteral("could not be written whole")),
             qPrintable(error));
    QCOMPARE(QFileInfo::exists(path), old_file);
    if (old_file) {
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an old chart"));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             old_file ? QStringList{name} : QStringList{});
}

// A link would make the chart replace the file it leads to, and a FIFO with no reader would
// hold the window: both are refused and left as they are.
void Chart_Export_Test::what_is_not_a_file_of_its_own_is_refused() {
    const QString capture = folder_.filePath(QStringLiteral("capture.csv"));
    QFile file(capture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0,1\r\n");
    file.close();
    const QString link = folder_.filePath(QStringLiteral("link.png"));
    QVERIFY(QFile::link(capture, link));
    const QString fifo = folder_.filePath(QStringLiteral("fifo.svg"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const auto& [path, kind] :
         {std::pair{link, "a symbolic link"}, std::pair{fifo, "a FIFO"}}) {
        const QString error = QString::fromStdString(Export_Chart(*chart_, path, 0, 0, 1.0));
        QVERIFY2(error.contains(path) && error.contains(QLatin1String(kind)), qPrintable(error));
    }
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("0,1\r\n"));
}

QTEST_MAIN(Chart_Export_Test)
#include "chart_export_test.moc"
