#include "core/text/document.h"

namespace quillon {

const char* lineHintName(LineHint hint) {
  switch (hint) {
    case LineHint::kHeading:
      return "heading";
    case LineHint::kBold:
      return "bold";
    case LineHint::kList:
      return "list";
  }
  return "heading";  // unreachable: every enumerator is handled above
}

}  // namespace quillon
