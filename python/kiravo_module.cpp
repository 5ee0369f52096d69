// _kiravo: the C++ half of the Python module `kiravo`. It takes kiravo-cli's arguments, so that
// a keyword of kiravo.read() and an option of kiravo-cli are one thing read by one parser, and
// reads with the GIL released. The Python half (kiravo/__init__.py) shapes the result.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/read/layout_detection.h"
#include "analysis/run_host.h"
#include "analysis/sources/source_choice.h"
#include "cli/batch.h"
#include "cli/file_report.h"
#include "cli/json_text.h"
#include "cli/output_targets.h"
#include "cli/recipe.h"

namespace py = pybind11;

namespace {

// Every transition's time, value, raw rate and scaled rate; the first has no rate (NaN).
class Transition_Columns : public kiravo::Run_Host {
  public:
    void Records_Ready() override {
        time_.clear();
        value_.clear();
        rate_.clear();
        scaled_rate_.clear();
    }
    void Transition_Found(const kiravo::Run_Transition& transition) override {
        if (!transition.rated) {
            Add(transition.time, transition.value, std::nan(""), std::nan(""));
            return;
        }
        // The run's raw rate is 1 over the same interval, computed the same way.
        const double previous = time_.empty() ? std::nan("") : time_.back();
        Add(transition.time, transition.value, 1.0 / (transition.time - previous),
            transition.scaled_rate);
    }
    // Called about every 4 MiB: Ctrl+C (KeyboardInterrupt) in a notebook stops the run.
    bool Progress_Made(std::uint64_t consumed, std::uint64_t size) override {
        (void)consumed;
        (void)size;
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            interrupted_ = true;
            return false;
        }
        return true;
    }

    bool Interrupted() const { return interrupted_; }
    // The columns as numpy arrays, which take over the vectors' memory.
    py::tuple Arrays() {
        return py::make_tuple(Array(time_), Array(value_), Array(rate_), Array(scaled_rate_));
    }

  private:
    void Add(double time, double value, double rate, double scaled_rate) {
        time_.push_back(time);
        value_.push_back(value);
        rate_.push_back(rate);
        scaled_rate_.push_back(scaled_rate);
    }
    static py::array_t<double> Array(std::vector<double>& column) {
        auto* owned = new std::vector<double>(std::move(column));
        const py::capsule free_when_done(
            owned, [](void* pointer) { delete static_cast<std::vector<double>*>(pointer); });
        return py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(),
                                   free_when_done);
    }

    std::vector<double> time_;
    std::vector<double> value_;
    std::vector<double> rate_;
    std::vector<double> scaled_rate_;
    bool interrupted_ = false;
};

std::vector<std::string> As_Bytes(const std::vector<py::bytes>& arguments) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const py::bytes& argument : arguments) out.push_back(std::string(argument));
    return out;
}

// A usage message without the program's name in front and the hint behind.
std::string Usage_Reason(std::string output) {
    const std::string prefix = "kiravo-cli: ";
    if (output.starts_with(prefix)) output.erase(0, prefix.size());
    const std::string hint = "\nTry 'kiravo-cli --help' for more.\n";
    if (output.ends_with(hint)) output.resize(output.size() - hint.size());
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// Reads the one file that kiravo-cli's `arguments` name. Returns (JSON line, columns, message
// or None), the message being what kiravo-cli prints on stderr for a failed file; raises
// ValueError with kiravo-cli's words for a bad argument.
py::tuple Read(const std::vector<py::bytes>& arguments) {
    const kiravo::Parsed_Command_Line parsed =
        kiravo::Parse_Command_Line_With_Recipe(As_Bytes(arguments));
    if (parsed.exit_status) throw py::value_error(Usage_Reason(parsed.output));
    kiravo::Cli_Options options = parsed.options;
    if (options.files.size() != 1) throw py::value_error("read() reads one file.");
    const kiravo::Output_Targets targets = kiravo::Plan_Output_Targets(options);
    if (!targets.problem.empty()) throw py::value_error(targets.problem);
    if (!targets.rate_files.empty()) options.rate_file_to = targets.rate_files.front();
    Transition_Columns columns;
    kiravo::File_Report report;
    std::string json;
    {
        const py::gil_scoped_release no_gil;
        report = kiravo::Analyse_File(options.files.front(), options, &columns);
        json = kiravo::Judge_Report(report, options).json;
    }
    if (columns.Interrupted()) throw py::error_already_set();
    py::object message = py::none();
    if (report.error) message = py::str(kiravo::Printable(*report.error));
    return py::make_tuple(py::str(json), columns.Arrays(), message);
}

// The layout that detection guesses for a file, as kiravo-cli's JSON line gives it, or the
// message of a file that cannot be read: (JSON line or None, message or None).
py::tuple Detect(const py::bytes& path) {
    kiravo::File_Report report;
    report.file = std::string(path);
    std::string json;
    {
        const py::gil_scoped_release no_gil;
        try {
            const std::string start = kiravo::Read_Detection_Start(report.file);
            // A binary capture's samples come from its format, not from a text layout.
            if (kiravo::Format_Of_Content(start) == kiravo::Capture_Format::Text) {
                const kiravo::Layout_Guess guess = kiravo::Detect_Layout(start);
                report.layout = guess.layout;
                report.layout_detected = true;
                report.detection_sure = guess.sure;
                report.detection_reason = guess.reason;
            } else {
                report.kind = kiravo::Capture_Kind{kiravo::Format_Name(start), 0};
            }
            json = kiravo::Json_Line(report);
        } catch (const kiravo::Analysis_Error& error) {
            report.error = error.what();
        }
    }
    if (report.error) return py::make_tuple(py::none(), py::str(kiravo::Printable(*report.error)));
    return py::make_tuple(py::str(json), py::none());
}

}  // namespace

PYBIND11_MODULE(_kiravo, module) {
    module.doc() = "The reading of kiravo-cli, for the Python module kiravo.";
    module.def("read", &Read, py::arg("arguments"));
    module.def("detect", &Detect, py::arg("path"));
}
