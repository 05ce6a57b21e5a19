// The console dialogue and the timed learning run.
#include "app/Dialogue.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <string>

#include "learn/Learner.h"
#include "pgn/GameStore.h"

// Written at start, after the empty first line. The three attribution
// lines name the project's placeholders, not a person or a site.
constexpr const char* banner =
    "---------------------------------------------------------\n"
    "          Marrowdale - Learning Utility\n"
    "---------------------------------------------------------\n"
    "Author: the Marrowdale authors <authors@marrowdale.invalid>\n"
    "Copyright: the Marrowdale licence holder\n"
    "Home page: https://marrowdale.invalid/\n"
    "Version: i4\n\n"
    "Tip: Consult the file readme.txt for a short introduction\n"
    "     to the Marrowdale learning utility.\n"
    "---------------------------------------------------------\n\n";

constexpr const char* firstQuestion =
    "Enter the name of a pgn file or type 'quit' to exit: ";
constexpr const char* nextQuestion =
    "Load another file? ('somefile.pgn' or 'no'): ";

// Elapsed wall time in whole milliseconds, as a signed 32-bit count.
static int32_t clockMilliseconds() {
  auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart);
  return static_cast<int32_t>(ms.count());
}

// t1 - t0 without signed overflow when the 32-bit count wraps between them.
static int32_t millisecondsBetween(int32_t t0, int32_t t1) {
  return static_cast<int32_t>(static_cast<uint32_t>(t1) -
                              static_cast<uint32_t>(t0));
}

// Writes the empty first line (flushed) and the banner.
static void writeBanner() {
  std::cout << "\n" << std::flush;
  std::cout << banner;
}

// The most characters of an answer that are kept: far more than any file
// name a system takes (a path has at most 4096 bytes), so that an answer
// cut to it still names no file. The rest of a longer word is read and
// dropped, so that no input, not even an endless one like /dev/zero, can
// make an answer outgrow memory.
constexpr size_t longestAnswer = 65536;

// Reads the next whitespace-delimited word of standard input into answer,
// as formatted extraction does, but keeps only its first longestAnswer
// characters. False when the input has ended or failed before a word was
// found.
static bool readAnswer(std::string& answer) {
  answer.clear();
  // Skips the white space before the word; false at the end of the input.
  const std::istream::sentry wordFound(std::cin);
  if (!wordFound) return false;
  const std::ctype<char>& characters =
      std::use_facet<std::ctype<char>>(std::cin.getloc());
  std::streambuf* input = std::cin.rdbuf();
  for (int c = input->sgetc();; c = input->snextc()) {
    if (c == std::char_traits<char>::eof()) {
      std::cin.setstate(std::ios::eofbit);
      break;
    }
    const char character = std::char_traits<char>::to_char_type(c);
    if (characters.is(std::ctype_base::space, character)) break;
    if (answer.size() < longestAnswer) answer.push_back(character);
  }
  return true;
}

// A save that failed ends the run at once: what the run learns after it
// could go nowhere. The console keeps its lines, the cause goes to
// standard error beside them, and the status says that the save failed.
// network.dat is only ever replaced whole, so it keeps the weights of the
// last save that succeeded.
[[noreturn]] static void endAfterFailedSave(const std::string& cause) {
  std::flush(std::cout);
  std::fflush(stdout);
  std::fprintf(stderr,
               "marrowdale-learn: %s; the run ends here, and %s keeps the "
               "weights of the last save.\n",
               cause.c_str(), Evaluator::networkName.c_str());
  std::_Exit(EXIT_FAILURE);
}

// Harvests, builds the pattern trees, fits, and reports the time taken.
// Nothing after the harvest reads the games, so they are let go then, and
// each type's samples once it is fitted.
static void runLearning(Learner& learner, GameStore& games, size_t threads) {
  learner.setThreadCount(threads);
  learner.releaseFittedSamples = true;
  std::cout << "\n";
  int32_t t0 = clockMilliseconds();
  learner.processGames(games);
  games = GameStore();
  learner.buildAllPatternTrees();
  learner.fitWeights();
  int32_t t1 = clockMilliseconds();
  std::cout << "Time: " << double(millisecondsBetween(t0, t1)) * 0.001
            << " seconds\n\n";
}

// Adds the games of the named file. A file that adds none (there is no
// such file, it is no regular file, it cannot be read, it is binary, or
// its packed data is damaged or cut short) says why on the error stream,
// where the console's own lines stay as they are; so does every game left
// out for being larger than a game may be.
static void loadGames(GameStore& games, const std::string& name) {
  const bool loaded = games.load(name);
  if (loaded && games.refusedGames().empty()) return;
  std::cout.flush();
  if (!loaded)
    std::cerr << "Error: " << name << ": " << games.loadFault()
              << "; no game of it is read.\n";
  for (const RefusedGame& game : games.refusedGames())
    std::cerr << "Error: " << name << ": the game at byte " << game.offset
              << " is left out: it holds " << game.reason << ".\n";
}

// How asking went.
enum class Asked {
  answered,
  ended,   // the input has ended
  failed,  // standard input cannot be read (closed, or a folder)
};

// Writes the question and reads the answer. When the input has ended, or
// cannot be read, the run leaves as "quit" does, on a fresh line; a read
// that failed says why on the error stream.
static Asked ask(const char* question, std::string& answer) {
  std::cout << question;
  if (readAnswer(answer)) return Asked::answered;
  const int error = errno;
  const bool failed = std::ferror(stdin) != 0;
  std::cout << "\n";
  if (!failed) return Asked::ended;
  std::cout.flush();
  std::fprintf(stderr, "marrowdale-learn: standard input: cannot be read: %s\n",
               std::strerror(error));
  return Asked::failed;
}

// The status of a run that ends at a question.
static int leftAt(Asked asked) { return asked == Asked::failed ? 2 : 0; }

// A run that read no game has nothing to learn from: a learning would fit
// every type on no sample and save the empty table over network.dat (and,
// when retried, over the table kept beside it). It says so and changes no
// file.
static int learnNothing() {
  std::cout << "\nError: no game was read; nothing is learned, and "
            << Evaluator::networkName << " stays as it is.\n";
  return 1;
}

int runDialogue(size_t threads) {
  writeBanner();

  // The three objects of the run, destroyed in the reverse order. The
  // learner's construction reads network.dat and reports on it here.
  Learner learner;
  std::string answer;
  GameStore games;

  // A run that could not save would learn for nothing: it ends before
  // the first question.
  const std::string obstacle = Evaluator::saveObstacle();
  if (!obstacle.empty()) {
    std::cout << "Error: " << Evaluator::networkName
              << " cannot be saved: " << obstacle << "; the run ends here.\n";
    return 1;
  }
  Evaluator::onFailedSave = endAfterFailedSave;

  // First question: "quit" ends the run, anything else is a file name.
  Asked asked = ask(firstQuestion, answer);
  if (asked != Asked::answered) return leftAt(asked);
  if (answer == "quit") return 0;

  // Further names until "no"; "quit" here is a file name too. The games
  // keep only what the harvest replays, and only text is read for them.
  games.keepText = false;
  games.textOnly = true;
  do {
    loadGames(games, answer);
    asked = ask(nextQuestion, answer);
    if (asked != Asked::answered) return leftAt(asked);
  } while (answer != "no");

  if (games.size() == 0) return learnNothing();
  runLearning(learner, games, threads);
  return 0;
}
