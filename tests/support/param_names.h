// Names of parameterised test cases made from the printed parameter, so that a
// case is known by what it tests ("Depths/DibMemAllocExLayout.X/3x2x24") on both
// targets, and every name stays the same from run to run.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rastra_test {

// The parameter as its operator<< or PrintTo shows it, reduced to the letters,
// digits and underscores a test name may hold: a minus before a digit becomes
// "m", every other run of characters one '_'.
struct PrintedName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return Sanitise(::testing::PrintToString(info.param));
  }

  static std::string Sanitise(const std::string& text) {
    std::string name;
    for (size_t i = 0; i < text.size(); i++) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (std::isalnum(c)) {
        name += static_cast<char>(c);
      } else if (c == '-' && i + 1 < text.size() &&
                 std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        name += 'm';
      } else if (!name.empty() && name.back() != '_') {
        name += '_';
      }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "empty" : name;
  }
};

}  // namespace rastra_test
