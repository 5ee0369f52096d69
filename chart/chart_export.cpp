#include "chart/chart_export.h"

#include <qcustomplot.h>
#include <QFileInfo>
#include <QSvgGenerator>
#include <algorithm>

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
    bool written = false;
    if (extension == QLatin1String("png")) {
        written = plot.savePng(path, width, height, scale);
    } else if (extension == QLatin1String("svg")) {
        written = Save_Svg(plot, path, width, height);
    } else {
        // A page in points, not the screen's pixels: the chart's shape, fitted to A4 across.
        constexpr double A4_Long_Side = 842.0;
        constexpr double A4_Short_Side = 595.0;
        const double fit = std::min(A4_Long_Side / width, A4_Short_Side / height);
        written = plot.savePdf(path, static_cast<int>(width * fit), static_cast<int>(height * fit),
                               QCP::epNoCosmetic, QStringLiteral("Kiravo"),
                               QStringLiteral("Kiravo chart"));
    }
    if (!written || QFileInfo(path).size() == 0) {
        return Failure(path, QObject::tr("the file could not be written"));
    }
    return {};
}

QString Export_Filters() {
    return QObject::tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
}

}  // namespace kiravo
