#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiravo {

// The scalar values of a report's JSON line (numbers, texts, true, false, null) by their dotted
// names ("rates.mean", "layout.separator"), read in one pass without building a document:
// a batch reads each file's line once for its verdict and its summary row. Arrays are passed
// over. A line that is not JSON gives what stood before the fault.
class Batch_Figures {
  public:
    explicit Batch_Figures(std::string_view json_line);

    // The number of that name; none when it is null, not a number or not there.
    std::optional<double> Number(std::string_view name) const;
    // The text of that name; empty when it is not a text.
    std::string Text(std::string_view name) const;
    bool Is_True(std::string_view name) const;

  private:
    struct Value {
        enum class Kind { Number, Text, True, False, Null } kind = Kind::Null;
        double number = 0.0;
        std::string text;
    };
    struct Named {
        std::string name;
        Value value;
    };
    const Value* Find(std::string_view name) const;

    std::vector<Named> values_;  // in the line's order
};

}  // namespace kiravo
