// What a locked note's seal fingerprints, computed in one place for the sealing and for every
// later check of it (record_check.h): a finalized note's text as rendered in the heading style
// it was finalized with, an imported note's body in its comparison form.
#pragma once

#include <string>
#include <string_view>

#include "core/records/records.h"

namespace quillon {

// The comparison form of a note body: print stamps, export marks and page counters dropped,
// only a–z and 0–9 kept, at most 2000 characters. An import finds a note it already holds by
// it, and seals the imported body by its fingerprint.
std::string bodyKeyOf(std::string_view text);

// The fingerprint a seal holds of the visit's content as it is stored now: of the plain text of
// a finalized (or draft) note, rendered with inline headings or headings on their own line as
// `inlineHeadings` says; of the body key of an imported one, whatever the heading style.
std::string sealedContent(const Visit& visit, bool inlineHeadings);

}  // namespace quillon
