// The learned format told in words, for someone checking what Quillon took from their sample
// notes without reading template JSON: `quillon format show`, and any screen that wants the
// same sentences. Pure and total: every template, the plain layout included, has a description.
#pragma once

#include <string>
#include <vector>

#include "core/format/template.h"

namespace quillon {

// Lines of plain text, in this order: what the format was learned from (or that it is the plain
// layout), how headings are written, each section in order with its role, bullets or prose,
// usual length and repeated lines, the header lines, the sign-off, the date format, the
// wording habits, and the learner's warnings. Lines starting with two spaces belong to the
// line above them.
std::vector<std::string> describeTemplate(const Template& tmpl);

}  // namespace quillon
