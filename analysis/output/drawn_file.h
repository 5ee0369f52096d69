#pragma once

#include <string>

namespace kiravo {

// Whether the drawn file at `path` ends as its form ends: a PNG with its last chunk, an SVG
// with its closing tag, a PDF with its end marker. `extension` names the form ("png", ".SVG"
// and the like). The chart's writers do not all tell of a write that failed (a PNG cut at a
// full disk is reported as written, an SVG left empty too); a file cut short lacks its last part.
bool Ends_As_Its_Form(const std::string& path, std::string extension);

}  // namespace kiravo
