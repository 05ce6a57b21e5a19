// marrowdale-uci TABLE
//
// A UCI engine: the reference search with the weight table TABLE (a
// weight file of marrowdale-learn, or "material" or "pst"), spoken to on
// standard input and output. See UciEngine.h for the commands. A table
// that cannot be used ends the program with one line on standard error
// and status 2, as does standard input that cannot be read; input lines
// longer than 64 KiB are cut there. The end of the input is a quit: a GUI
// that dies leaves no search running.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "uci/UciEngine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: marrowdale-uci TABLE (a weight file, material or pst)\n",
               stderr);
    return 2;
  }
  std::string why;
  std::unique_ptr<marrowdale::Scorer> scorer =
      marrowdale::loadScorer(argv[1], why);
  if (!scorer) {
    std::fprintf(stderr, "marrowdale-uci: %s\n", why.c_str());
    return 2;
  }
  marrowdale::UciEngine engine(
      argv[1], std::move(scorer), [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      });
  // Lines read a character at a time, so that no line holds more than the
  // limit, however long the input runs without a line end.
  constexpr size_t longestLine = 64 << 10;
  std::string line;
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c != '\n') {
      if (line.size() < longestLine) line += char(c);
      continue;
    }
    if (!engine.handle(line)) return 0;
    line.clear();
  }
  // The input ends, or cannot be read at all (closed, or a folder): either
  // way the engine quits, and a read that failed says so.
  const int error = errno;
  const bool failed = std::ferror(stdin) != 0;
  if (!line.empty() && !engine.handle(line)) return 0;
  engine.quit();
  if (!failed) return 0;
  std::fprintf(stderr, "marrowdale-uci: standard input: cannot be read: %s\n",
               std::strerror(error));
  return 2;
}
