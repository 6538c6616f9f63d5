/*
 * Joins the given, middle and family names that are present and non-empty with single spaces.
 * Missing parts therefore leave no doubled spaces and no spaces at the ends.
 */
#include "platform/sign_in_platform.h"

namespace platform {

std::string formatPersonNameComponents(const PersonNameComponents& components) {
  std::string out;
  for (const auto* part : {&components.givenName, &components.middleName, &components.familyName}) {
    if (!*part || (*part)->empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += **part;
  }
  return out;
}

}  // namespace platform
