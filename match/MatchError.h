// What ends a match before it is played out: a player that cannot be
// started or is no engine, an opening that is no position, or an output
// that cannot be written. The program that runs the match says it to its
// user in its own way.
#pragma once

#include <stdexcept>

class MatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
