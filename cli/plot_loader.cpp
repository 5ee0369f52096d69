#include "cli/plot_loader.h"

#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <filesystem>

#include "cli/plot/plot_module.h"

namespace kiravo {

namespace {

constexpr int Plot_Width = 1000;
constexpr int Plot_Height = 600;

// Beside the program in the build, in the library folder once installed.
std::vector<std::string> Module_Places() {
    std::vector<std::string> places;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        places.push_back((program.parent_path() / "kiravo-cli-plot.so").string());
        // Installed under another prefix than the one configured (a DESTDIR, a moved tree).
        places.push_back((program.parent_path().parent_path() / KIRAVO_PLOT_MODULE_RELATIVE /
                          "kiravo-cli-plot.so")
                             .string());
    }
    places.emplace_back(KIRAVO_PLOT_MODULE_INSTALLED);
    return places;
}

}  // namespace

bool Is_Plot_Form(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" || extension == ".svg" || extension == ".pdf";
}

std::string Plot_Rates(const std::string& path, const std::vector<double>& scaled_rates,
                       bool complete) {
    std::string tried;
    for (const std::string& place : Module_Places()) {
        QLibrary module(QString::fromStdString(place));
        const auto plot = reinterpret_cast<Plot_Rates_Function>(module.resolve(Plot_Entry_Name));
        if (plot == nullptr) {
            tried += (tried.empty() ? "" : "; ") + module.errorString().toStdString();
            continue;
        }
        char message[1024] = {};
        if (plot(path.c_str(), scaled_rates.data(), scaled_rates.size(), complete, Plot_Width,
                 Plot_Height, message, sizeof message) != 0) {
            return message;
        }
        return {};
    }
    return "Cannot draw the chart into \"" + path +
           "\": the chart module kiravo-cli-plot.so was not found (" + tried +
           "). It is built with the window (KIRAVO_BUILD_WINDOW).";
}

}  // namespace kiravo
