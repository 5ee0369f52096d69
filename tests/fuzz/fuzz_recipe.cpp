// Fuzzes recipes: random bytes as the recipe of `kiravo-cli --recipe FILE x.csv`. A crash is a
// finding, and so is any of these:
// - a refusal that is not bad usage (2) or does not say which recipe it refuses and why;
// - a recipe that passes its check and is then refused by the command line it becomes (the
//   check and the run must agree), or keeps another file than x.csv, or forgets the recipe;
// - the same recipe read twice gives another result.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/recipe.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kiravo::fuzz::Scratch_Folder folder("recipe");
    const std::string path = folder.Path() + "/recipe.json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<std::string> arguments{"kiravo-cli", "--recipe", path, "x.csv"};
    const kiravo::Parsed_Command_Line parsed = kiravo::Parse_Command_Line_With_Recipe(arguments);
    const kiravo::Parsed_Command_Line again = kiravo::Parse_Command_Line_With_Recipe(arguments);
    if (parsed.exit_status != again.exit_status || parsed.output != again.output) {
        __builtin_trap();
    }
    if (parsed.exit_status) {
        const std::string refused = "kiravo-cli: the recipe \"" + path + "\" is refused: ";
        if (*parsed.exit_status != 2) __builtin_trap();
        if (std::string_view(parsed.output).substr(0, refused.size()) != refused) __builtin_trap();
        if (parsed.output.size() <= refused.size() + 1 || parsed.output.back() != '\n') {
            __builtin_trap();
        }
        return 0;
    }
    const kiravo::Cli_Options& options = parsed.options;
    if (options.files != std::vector<std::string>{"x.csv"}) __builtin_trap();
    if (options.batch.recipe != path) __builtin_trap();
    return 0;
}
