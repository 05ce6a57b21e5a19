// What `marrowdale match` says (MatchReport.h).
#include "tool/MatchReport.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "tool/ToolOutput.h"

namespace {

// Gives a number that shows its sign even when positive: 12.34 with one digit becomes "+12.3", and
// an even score "+0.0".
std::string signedNumber(double value, int digits) {
  if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
  // Adding +0.0 turns -0.0 into +0.0 and changes no other value.
  value += 0.0;  // an even score's Elo is -0
  std::ostringstream text;
  text << std::showpos << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// Formats in a stream of its own, so that the fixed notation and the precision do not stick to
// std::cout, where printText also writes plain numbers such as alpha.
std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// A match without a finished game has no score to speak of.
std::string eloText(const MatchSummary& summary) {
  if (summary.games() == 0) return "none (no games)";
  const EloEstimate& elo = summary.elo;
  return signedNumber(elo.elo, 1) + " [" + signedNumber(elo.low, 1) + ", " +
         signedNumber(elo.high, 1) + "]";
}

const char* verdictText(SprtVerdict verdict) {
  switch (verdict) {
    case SprtVerdict::AcceptH1:
      return "H1 accepted: the first player is stronger by elo1 or more";
    case SprtVerdict::AcceptH0:
      return "H0 accepted: the first player is not stronger by elo1";
    default:
      return "no decision yet";
  }
}

// JSON has no number for infinity or NaN, so an estimate that is not finite becomes null, as does
// one without games. The text summary prints "+inf" or "-inf" instead.
Json eloJson(double value, const MatchSummary& summary) {
  return summary.games() > 0 && std::isfinite(value) ? Json(value)
                                                     : Json(nullptr);
}

Json leastJson(const std::optional<int64_t>& least) {
  return least ? Json(*least) : Json(nullptr);
}

}  // namespace

void showProgress(const MatchSummary& summary, int running,
                  const MatchDescription& match) {
  // Wins, draws and losses follow the signs +, = and -, from the first player's side. With 12
  // games counted, a limit of 100 and 4 running, the line starts "games 12/100 (4 running)";
  // without a limit the "/100" is left out.
  std::ostringstream text;
  text << "games " << summary.games();
  if (match.games > 0) text << '/' << match.games;
  text << " (" << running << " running)  +" << summary.outcomes.wins << " ="
       << summary.outcomes.draws << " -" << summary.outcomes.losses << "  Elo "
       << eloText(summary);
  std::string line = text.str();
  if (match.sprt)
    line += "  LLR " + fixed(summary.llr, 2) + " [" +
            fixed(match.sprt->lowerBound(), 2) + ", " +
            fixed(match.sprt->upperBound(), 2) + "]";
  // The carriage return goes back to the start of the line, and the escape sequence after the text
  // clears what a longer line before it left behind. No newline is written, so the next call
  // writes over this one; the flush shows it at once.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

void printText(const MatchSummary& summary, const MatchDescription& match) {
  std::cout << "match: " << summary.first << " against " << summary.second
            << '\n'
            << "openings: " << match.openings
            << ", each played with both colours\n"
            << "limit: " << match.limit << '\n';
  // The two remarks can stand together: "games: 40 (stopped by a signal), (12 of them from the PGN
  // file)". Without the signal only a blank comes before the second.
  std::cout << "games: " << summary.games()
            << (summary.interrupted ? " (stopped by a signal)" : "");
  if (match.resumed > 0)
    std::cout << (summary.interrupted ? ", " : " ") << "(" << match.resumed
              << " of them from the PGN file)";
  std::cout << '\n';
  const Outcomes& o = summary.outcomes;
  std::cout << summary.first << ": ";
  // Without games there is no score to work out, so score() is not called. Otherwise it is a
  // fraction shown in percent: 0.625 gives "62.5 %".
  if (summary.games() == 0)
    std::cout << "no games\n";
  else
    std::cout << o.wins << " wins, " << o.draws << " draws, " << o.losses
              << " losses, score " << fixed(100.0 * o.score(), 1) << " %\n";
  std::cout << "by colour: white won " << summary.whiteWins << ", black won "
            << summary.blackWins << ", drawn " << summary.draws << '\n';
  // The counts are printed in the order of the points in the heading, from the first player's
  // view: a pair with a win and a draw counts under 3/2.
  std::cout << "pairs by " << summary.first << "'s points (0, 1/2, 1, 3/2, 2):";
  for (const int64_t count : summary.pairs) std::cout << ' ' << count;
  std::cout << '\n';
  std::cout << "Elo difference: " << eloText(summary)
            << (summary.games() > 0 ? " (95 %, from the pairs)" : "") << '\n';
  // Printed only for a match on the clock. Index 0 is the first player and 1 the second, whichever
  // colour they had; a player without a recorded time gets "none".
  if (!match.timeControl.empty()) {
    std::cout << "clock: least time left after a move:";
    for (int player = 0; player < 2; ++player) {
      const std::optional<int64_t>& least = summary.leastTimeLeft[player];
      std::cout << (player == 0 ? " " : ", ")
                << (player == 0 ? summary.first : summary.second) << " "
                << (least ? std::to_string(*least) + " ms" : "none");
    }
    std::cout << '\n';
  }
  // The settings go out in the stream's default format, so 0.05 stays "0.05", while the ratio and
  // its bounds get three digits, one more than on the progress line.
  if (match.sprt)
    std::cout << "SPRT elo0=" << match.sprt->elo0
              << " elo1=" << match.sprt->elo1 << " alpha=" << match.sprt->alpha
              << " beta=" << match.sprt->beta << ": LLR "
              << fixed(summary.llr, 3) << ", bounds ["
              << fixed(match.sprt->lowerBound(), 3) << ", "
              << fixed(match.sprt->upperBound(), 3)
              << "]: " << verdictText(summary.verdict) << '\n';
  // The flag puts a blank before the first ending and a comma before the later ones; with no
  // endings the line reads "endings: none".
  std::cout << "endings:";
  bool firstEnding = true;
  for (const auto& [ending, count] : summary.endings) {
    std::cout << (firstEnding ? " " : ", ") << ending << " " << count;
    firstEnding = false;
  }
  std::cout << (summary.endings.empty() ? " none\n" : "\n");
}

void printJsonSummary(const MatchSummary& summary,
                      const MatchDescription& match) {
  // A generic lambda, because nodes, depth and movetime have different integer types. A limit of 0
  // means that it was not set and becomes null. The time margin does not go through it: on a clock
  // a margin of 0 is a real value and stays 0.
  auto limit = [](auto value) {
    return value > 0 ? Json(value) : Json(nullptr);
  };
  // The keys stay the same for every match, and what does not apply is null instead of left out,
  // so a reader can count on finding them.
  Json document = {
      {"first", summary.first},
      {"second", summary.second},
      {"openings", match.openings},
      {"nodes", limit(match.nodes)},
      {"depth", limit(match.depth)},
      {"movetime", limit(match.movetime)},
      {"timeControl",
       match.timeControl.empty() ? Json(nullptr) : Json(match.timeControl)},
      {"timeMargin",
       match.timeControl.empty() ? Json(nullptr) : Json(match.timeMargin)},
      {"games", summary.games()},
      {"resumed", match.resumed},
      {"interrupted", summary.interrupted},
      {"wins", summary.outcomes.wins},
      {"draws", summary.outcomes.draws},
      {"losses", summary.outcomes.losses},
      {"score",
       summary.games() > 0 ? Json(summary.outcomes.score()) : Json(nullptr)},
      {"whiteWins", summary.whiteWins},
      {"blackWins", summary.blackWins},
      {"drawn", summary.draws},
      {"pentanomial", summary.pairs},
      {"elo",
       {{"value", eloJson(summary.elo.elo, summary)},
        {"low", eloJson(summary.elo.low, summary)},
        {"high", eloJson(summary.elo.high, summary)}}},
      {"leastTimeLeft",
       {{"first", leastJson(summary.leastTimeLeft[0])},
        {"second", leastJson(summary.leastTimeLeft[1])}}},
      {"endings", summary.endings}};
  if (match.sprt) {
    const SprtTest& sprt = *match.sprt;
    // A null pointer stands for a test without a decision yet and becomes null under "accepted"
    // below.
    const char* verdict = summary.verdict == SprtVerdict::AcceptH1   ? "H1"
                          : summary.verdict == SprtVerdict::AcceptH0 ? "H0"
                                                                     : nullptr;
    document["sprt"] = {{"elo0", sprt.elo0},
                        {"elo1", sprt.elo1},
                        {"alpha", sprt.alpha},
                        {"beta", sprt.beta},
                        {"llr", summary.llr},
                        {"lower", sprt.lowerBound()},
                        {"upper", sprt.upperBound()},
                        {"accepted", verdict ? Json(verdict) : Json(nullptr)}};
  } else {
    // Keeps the key in the document when the match ran without a test.
    document["sprt"] = nullptr;
  }
  printJson(document);
}
