// The display form of a name where the platform has no formatter of its own.
#include <gtest/gtest.h>

#include "platform/sign_in_platform.h"

namespace {

using platform::PersonNameComponents;

// Given, middle and family names are joined by single spaces in that order; an empty string is
// skipped like an absent part, so no leading, trailing or doubled space appears, as in the Ada
// King row.
TEST(PersonName, GivenMiddleFamilyJoinedBySingleSpacesAbsentPartsSkipped) {
  struct Row {
    std::optional<std::string> given, middle, family;
    const char* expected;
  } rows[] = {
      {"Ada", "Augusta", "King", "Ada Augusta King"},
      {"Ada", std::nullopt, "Lovelace", "Ada Lovelace"},
      {"Ada", std::nullopt, std::nullopt, "Ada"},
      {std::nullopt, std::nullopt, "Lovelace", "Lovelace"},
      {std::nullopt, "Augusta", std::nullopt, "Augusta"},
      {std::nullopt, "Augusta", "King", "Augusta King"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "", "", ""},
      {"Ada", "", "King", "Ada King"},
      {"Jean Paul", std::nullopt, "de la Tour", "Jean Paul de la Tour"},
      {"\u00c9lodie", std::nullopt, "\u5c71\u7530", "\u00c9lodie \u5c71\u7530"},
  };
  // Each row builds a fresh name, so no part of one row carries into the next.
  for (const auto& row : rows) {
    PersonNameComponents name;
    name.givenName = row.given;
    name.middleName = row.middle;
    name.familyName = row.family;
    // Spaces inside a part, as in Jean Paul, are kept, and non-Latin text passes through
    // unchanged.
    EXPECT_EQ(platform::formatPersonNameComponents(name), row.expected) << row.expected;
  }
}

// Prefix, suffix and nickname alone give an empty string; adding given and family names shows only
// those two.
TEST(PersonName, PrefixSuffixAndNicknameAreNotShown) {
  PersonNameComponents name;
  name.namePrefix = "Dr.";
  name.nameSuffix = "Jr.";
  name.nickname = "Al";
  EXPECT_EQ(platform::formatPersonNameComponents(name), "");
  name.givenName = "Alan";
  name.familyName = "Turing";
  EXPECT_EQ(platform::formatPersonNameComponents(name), "Alan Turing");
}

}  // namespace
