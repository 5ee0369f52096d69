#include "chart/chart_export.h"

#include <qcustomplot.h>
#include <QFile>
#include <QFileInfo>
#include <QSvgGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/output/drawn_file.h"
#include "analysis/output/replacement_file.h"

namespace kiravo {

namespace {

std::string Failure(const QString& path, const QString& why) {
    return QObject::tr("Cannot save the chart as \"%1\": %2").arg(path, why).toStdString();
}

// What stops a file from being written where the user asked, before any drawing.
QString Place_Problem(const QFileInfo& file) {
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists()) return QObject::tr("the folder %1 does not exist").arg(folder.filePath());
    if (!folder.isWritable()) return QObject::tr("the folder is not writable");
    if (file.exists() && !file.isWritable()) return QObject::tr("the file is read-only");
    if (file.isDir()) return QObject::tr("it is a folder");
    return {};
}

QString System_Words(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool Save_Svg(QCustomPlot& plot, const QString& path, int width, int height) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(QStringLiteral("Kiravo chart"));
    QCPPainter painter;
    if (!painter.begin(&generator)) return false;
    plot.toPainter(&painter, width, height);
    return painter.end();
}

}  // namespace

std::string Export_Chart(QCustomPlot& plot, const QString& path, int width, int height,
                         double scale) {
    if (width < 0 || height < 0 || (width == 0) != (height == 0)) {
        return Failure(
            path, QObject::tr("a size of %1 by %2 pixels cannot be drawn").arg(width).arg(height));
    }
    if (!(scale > 0.0 && scale <= 16.0)) {
        return Failure(path, QObject::tr("the scale %1 is not between 0 and 16").arg(scale));
    }
    if (width == 0) {
        width = plot.width();
        height = plot.height();
    }
    const QFileInfo file(path);
    const QString extension = file.suffix().toLower();
    if (extension != QLatin1String("png") && extension != QLatin1String("svg") &&
        extension != QLatin1String("pdf")) {
        return Failure(path, QObject::tr("the name must end in .png, .svg or .pdf"));
    }
    if (const QString problem = Place_Problem(file); !problem.isEmpty()) {
        return Failure(path, problem);
    }
    // What is not a file of our own is not written over: a link would make the new chart
    // replace another file, a FIFO with no reader would hold the window.
    const std::string target = QFile::encodeName(path).toStdString();
    const Output_Place place = Look_At_Output_Place(target);
    if (place.kind != Output_Place::Kind::Nothing &&
        place.kind != Output_Place::Kind::Regular_File) {
        return Failure(path, QObject::tr("it is %1, and the chart is written only as a file of "
                                         "its own")
                                 .arg(QString::fromLatin1(Output_Place_Name(place.kind))));
    }
    // The chart is drawn into a new file beside the target, which takes its place only when
    // the drawing is complete; its name keeps the target's ending, which says the form.
    Replacement_File drawn;
    const std::string suffix = QFile::encodeName(QLatin1Char('.') + file.suffix()).toStdString();
    if (const int error = drawn.Open(target, true, suffix)) {
        return Failure(path, System_Words(error));
    }
    static_cast<void>(drawn.Close_Descriptor());
    const QString drawn_path = QFile::decodeName(QByteArray::fromStdString(drawn.Path()));
    bool written = false;
    if (extension == QLatin1String("png")) {
        written = plot.savePng(drawn_path, width, height, scale);
    } else if (extension == QLatin1String("svg")) {
        written = Save_Svg(plot, drawn_path, width, height);
    } else {
        // A page in points, not the screen's pixels: the chart's shape, fitted to A4 across.
        constexpr double A4_Long_Side = 842.0;
        constexpr double A4_Short_Side = 595.0;
        const double fit = std::min(A4_Long_Side / width, A4_Short_Side / height);
        written = plot.savePdf(drawn_path, static_cast<int>(width * fit),
                               static_cast<int>(height * fit), QCP::epNoCosmetic,
                               QStringLiteral("Kiravo"), QStringLiteral("Kiravo chart"));
    }
    if (!written || !Ends_As_Its_Form(drawn.Path(), extension.toStdString())) {
        drawn.Discard();
        return Failure(path, QObject::tr("the file could not be written whole (the disk may be "
                                         "full). The file there is left as it was."));
    }
    if (const int error = drawn.Install()) {
        return Failure(path,
                       System_Words(error) + QObject::tr(". The file there is left as it was."));
    }
    return {};
}

QString Export_Filters() {
    return QObject::tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
}

}  // namespace kiravo
