// The two sample dictations offered on the note screen of the synthetic-records workspace,
// for the made-up patient Corwin Ashcombe. They are spoken-style (numbers as words, fillers,
// lead-ins) so that a new user sees clean-up, value extraction and section placement at work,
// and the second visit shows the values improving on the first.
#pragma once

#include <string_view>

namespace quillon {

// The first visit: what a new user tries first.
extern const std::string_view kSampleDictationFirst;
// A later visit of the same patient, offered once a dictated visit exists.
extern const std::string_view kSampleDictationFollowUp;

}  // namespace quillon
