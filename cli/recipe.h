#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace kiravo {

// A recipe is a JSON file holding the settings of a measurement, as kiravo-cli's long options
// say them: {"kiravo_recipe": 1, "upper": 4, "falling": true, "header-lines": 12,
// "limit": ["rates.mean=1450..1550"]}. A key is an option's name without its dashes; a number or
// a text is the option's value, true gives a switch and false leaves it off, a list gives the
// option once for each item.

// The command line with the recipe of `--recipe FILE` (when it holds one) put in front of the
// other arguments, so that an option given on the command line overrides the recipe's. A
// recipe that cannot be read, has another version, an unknown key or a bad value is bad usage
// (exit status 2) with a message naming the recipe and the key; nothing is read then.
Parsed_Command_Line Parse_Command_Line_With_Recipe(const std::vector<std::string>& arguments);

}  // namespace kiravo
