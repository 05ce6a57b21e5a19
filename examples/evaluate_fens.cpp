// Evaluates positions with a learned weight file, as an engine would:
//
//   evaluate_fens network.dat "FEN" ["FEN" ...]
//
// prints for each position its type and V, with 17 significant digits so
// that the value is the exact double (marrowdale eval prints the same).
// Each FEN may end in the word "castled" and a colour (white, black or
// both): a FEN cannot say that a king has castled, a game can.
#include <marrowdale/Evaluation.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: evaluate_fens WEIGHTS FEN...\n");
    return 2;
  }
  std::string why;
  const std::optional<marrowdale::Weights> weights =
      marrowdale::Weights::fromFile(argv[1], &why);
  if (!weights) {
    std::fprintf(stderr, "evaluate_fens: %s\n", why.c_str());
    return 2;
  }
  // One cache per thread: evaluations that meet the same pieces again take
  // their sums from it.
  marrowdale::SumCache cache;
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    std::string fen = argv[i];
    std::string castled;
    const size_t mark = fen.find(" castled ");
    if (mark != std::string::npos) {
      castled = fen.substr(mark + 9);
      fen.erase(mark);
    }
    std::optional<marrowdale::Position> position =
        marrowdale::Position::fromFen(fen, &why);
    if (!position) {
      std::fprintf(stderr, "evaluate_fens: %s: %s\n", argv[i], why.c_str());
      status = 1;
      continue;
    }
    if (castled == "white" || castled == "both")
      position->setCastled(marrowdale::White);
    if (castled == "black" || castled == "both")
      position->setCastled(marrowdale::Black);
    const double value = marrowdale::evaluate(*weights, *position, &cache);
    std::printf("type %d V = %.17g\n", marrowdale::positionType(*position),
                value);
  }
  return status;
}
