// The memory of a learning run, component by component, at three sizes of
// distinct games, and how many games a machine of a given memory can learn
// from: read from three learn_bench outputs of one thread count, the
// smallest input first.
//
//   memory_model [--memory GIB] SMALL.txt MIDDLE.txt LARGE.txt
//
// A run holds at the fitting of type T the samples of the types not fitted
// yet (T's included), T's walk index and, on several threads, the shares'
// copies; its peak is the largest of these over the types. Each part is
// extrapolated on its own, from the growth between the two larger sizes
// (the bytes it gains a game), so that the parts that grow more slowly
// than the games (the distinct words, which later games repeat more and
// more) are counted as if they kept growing at their latest rate: the
// estimate errs on the large side. The laid-out walks and their copy stop
// at their budget; past it the shares take a copy of the distinct words'
// walks instead. What a run holds beyond its structures (the program, the
// tables, the caches, the allocator's slack) is taken as it is at the
// largest size, and the peak's excess over the structures during a type's
// fitting (its passes' and its index building's scratch) grows with the
// type's samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TypeFigures {
  double samples = 0, held = 0, index = 0, words = 0, laidOut = 0,
         laidOutSamples = 0, shares = 0, resident = 0, peak = 0;
};

struct Run {
  double games = 0, threads = 1, textBytes = 0, gameBytes = 0, sampleBytes = 0,
         peak = 0;
  std::map<int, TypeFigures> types;
};

bool readRun(const std::string& path, Run& run) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  auto number = [&](const std::string& name, double& value) {
    if (line.rfind(name + ": ", 0) == 0)
      value = std::atof(line.c_str() + name.size() + 2);
  };
  while (std::getline(file, line)) {
    number("games", run.games);
    number("threads", run.threads);
    number("text bytes", run.textBytes);
    number("game bytes", run.gameBytes);
    number("sample bytes", run.sampleBytes);
    number("peak bytes", run.peak);
    int type = 0;
    TypeFigures f;
    if (std::sscanf(line.c_str(),
                    "type %d fitting: samples %lf held %lf index %lf words %lf "
                    "laid-out %lf laid-out-samples %lf shares %lf resident "
                    "%lf peak %lf",
                    &type, &f.samples, &f.held, &f.index, &f.words, &f.laidOut,
                    &f.laidOutSamples, &f.shares, &f.resident, &f.peak) == 10)
      run.types[type] = f;
  }
  return run.games > 0 && !run.types.empty();
}

// A part's bytes at `games`, from its bytes at the two larger sizes.
double grown(double middle, double large, double middleGames, double largeGames,
             double games) {
  const double slope = (large - middle) / (largeGames - middleGames);
  return large + std::max(0.0, slope) * (games - largeGames);
}

struct Estimate {
  double peak = 0;
  int type = 0;
  // The parts of the peak: the samples held, the walk index without its
  // distinct words, the words, the laid-out walks, the threads' copies and
  // the rest (program, tables, scratch).
  double held = 0, index = 0, words = 0, laidOut = 0, copies = 0, rest = 0;
};

// The peak at `games` distinct games.
Estimate estimate(const Run& middle, const Run& large, double games) {
  const double layoutBudget = 4.0 * (1u << 30);
  const bool shared = large.threads > 1;
  // The laid-out walks' share of the budget: half with the shares' copy.
  const double layoutRoom = shared ? layoutBudget / 2 : layoutBudget;
  Estimate best;
  for (const auto& [type, l] : large.types) {
    const TypeFigures& m = middle.types.at(type);
    auto at = [&](double TypeFigures::*part) {
      return grown(m.*part, l.*part, middle.games, large.games, games);
    };
    const double samples = at(&TypeFigures::samples);
    const double words = at(&TypeFigures::words);
    const double rest = at(&TypeFigures::index) - words;
    // Laid-out walks grow with the samples until the budget holds no more.
    const double perLaidOut =
        l.laidOutSamples > 0 ? l.laidOut / l.laidOutSamples : 0;
    const double laidOutSamples =
        perLaidOut > 0 ? std::min(samples, layoutRoom / perLaidOut) : 0;
    const double laidOut = laidOutSamples * perLaidOut;
    double shares = 0;
    if (shared) {
      // A copy of the layout, a few numbers a laid-out sample and node, and
      // past the budget a copy of the words' walks for the samples beyond.
      const double perSample =
          l.laidOutSamples > 0 ? (l.shares - l.laidOut) / l.laidOutSamples : 0;
      shares = laidOut + perSample * laidOutSamples +
               (laidOutSamples < samples ? words : 0);
    }
    const double base = l.resident - (l.held + l.index + l.laidOut + l.shares);
    const double scratch =
        l.samples > 0 ? std::max(0.0, l.peak - l.resident) / l.samples : 0;
    const double held = at(&TypeFigures::held);
    const double other = std::max(0.0, base) + scratch * samples;
    const double peak = held + rest + words + laidOut + shares + other;
    if (peak > best.peak)
      best = Estimate{peak, type, held, rest, words, laidOut, shares, other};
  }
  // The harvest holds the games' moves and the samples growing beside them.
  const double harvest = grown(middle.gameBytes + middle.sampleBytes,
                               large.gameBytes + large.sampleBytes,
                               middle.games, large.games, games);
  if (harvest > best.peak) best = Estimate{harvest, -1};
  if (best.type < 0) best.held = harvest;
  return best;
}

// The measured peak type of a run: the type whose fitting held the most.
int peakType(const Run& run) {
  int type = 6;
  double most = 0;
  for (const auto& [t, f] : run.types)
    if (std::max(f.peak, f.resident) > most) {
      most = std::max(f.peak, f.resident);
      type = t;
    }
  return type;
}

}  // namespace

int main(int argc, char** argv) {
  double memoryGiB = 24;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--memory" && i + 1 < argc)
      memoryGiB = std::atof(argv[++i]);
    else
      paths.push_back(argument);
  }
  std::vector<Run> runs(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    if (!readRun(paths[i], runs[i])) {
      std::fprintf(stderr, "memory_model: cannot read %s\n", paths[i].c_str());
      return 2;
    }
  if (runs.size() != 3 || !(runs[0].games < runs[1].games) ||
      !(runs[1].games < runs[2].games)) {
    std::fprintf(stderr,
                 "usage: memory_model [--memory GIB] SMALL.txt MIDDLE.txt "
                 "LARGE.txt (learn_bench outputs, fewer games first)\n");
    return 2;
  }

  std::printf("%7s %8s %8s %11s %9s %13s %8s %10s %10s\n", "games", "text",
              "samples", "walk index", "laid-out", "thread copies", "held",
              "peak MB", "model MB");
  std::printf("%7s %8s %8s %11s %9s %13s %8s %10s %10s\n", "", "B/game",
              "B/game", "B/game", "B/game", "B/game", "B/game", "(type)", "");
  for (const Run& run : runs) {
    const int type = peakType(run);
    const TypeFigures& f = run.types.at(type);
    const double g = run.games;
    const Estimate model = estimate(runs[1], runs[2], g);
    std::printf(
        "%7.0f %8.0f %8.0f %11.0f %9.0f %13.0f %8.0f %6.0f (%2d) %10.0f\n", g,
        run.gameBytes / g, run.sampleBytes / g, f.index / g, f.laidOut / g,
        f.shares / g, f.held / g, run.peak / 1e6, type, model.peak / 1e6);
  }
  std::printf(
      "  text: the games' records (their moves) after loading, let go after "
      "the harvest; samples: every store after the harvest; walk index, "
      "laid-out walks, thread copies and held samples: at the fitting of the "
      "type of the peak; model: the extrapolation below at that size\n");

  // The largest count that fits, by bisection on the estimate.
  const double memory = memoryGiB * (1u << 30);
  double low = runs[2].games, high = runs[2].games;
  while (estimate(runs[1], runs[2], high).peak <= memory && high < 1e12)
    high *= 2;
  for (int step = 0; step < 60; ++step) {
    const double middle = (low + high) / 2;
    (estimate(runs[1], runs[2], middle).peak <= memory ? low : high) = middle;
  }
  for (const double games : {1e6, 2e6}) {
    const Estimate at = estimate(runs[1], runs[2], games);
    const double gib = 1u << 30;
    std::printf(
        "  %.0f games on %.0f thread%s: about %.1f GiB at the peak%s: "
        "samples %.1f, walk index %.1f, its distinct words %.1f, laid-out "
        "walks %.1f, thread copies %.1f, the rest %.1f GiB\n",
        games, runs[2].threads, runs[2].threads > 1 ? "s" : "", at.peak / gib,
        at.type < 0 ? " (the harvest)"
                    : (" (type " + std::to_string(at.type) + ")").c_str(),
        at.held / gib, at.index / gib, at.words / gib, at.laidOut / gib,
        at.copies / gib, at.rest / gib);
  }
  std::printf("  largest on %.0f GiB, %.0f thread%s: about %.0f games\n",
              memoryGiB, runs[2].threads, runs[2].threads > 1 ? "s" : "", low);
  return 0;
}
