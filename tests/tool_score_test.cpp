// `marrowdale score` and `eval --pgn --all`: the harvest evaluated as the
// learner evaluates it.
#include "tests/ToolFixture.h"

// --- score
// ------------------------------------------------------------------------

// The figures a learning run printed last for a fitted type: its final
// "f(w)=..  Mean error: .." line and its "Hit percentage: ..%" line.
struct PrintedFit {
  double meanSquared = 0.0, meanError = 0.0, hitPercentage = 0.0;
  bool hasErrors = false;  // an empty type prints no error line
};

static std::vector<PrintedFit> printedFits(const std::string& output) {
  std::vector<PrintedFit> fits(14);
  std::istringstream lines(output);
  int32_t type = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Fitting weights of positiontype ", 0) == 0)
      type = std::stoi(line.substr(32));
    if (type < 0) continue;
    if (line.rfind("f(w)=", 0) == 0) {
      fits[type].meanSquared = std::stod(line.substr(5));
      fits[type].meanError = std::stod(line.substr(line.find("error: ") + 7));
      fits[type].hasErrors = true;
    }
    if (line.rfind("Hit percentage: ", 0) == 0)
      fits[type].hitPercentage = std::stod(line.substr(16));
  }
  return fits;
}

// How far the learner's figures of a type may lie from the exact ones.
// Its last error line and its hit percentage read tree sums that its sum
// caches keep in single precision: each sum s read from there is off by at
// most |s| * 2^-24, so a sample's value by at most B = the sum of those
// over its pieces. The mean error may then move by the mean of B, the mean
// squared error by the mean of 2|e|B + B^2, and a sample whose |e| lies
// within B of 1.0 may count as a hit in one and a miss in the other.
struct Tolerance {
  double meanSquared = 0.0, meanError = 0.0, hitPercentage = 0.0;
};

// A value as the tool prints it, with six significant digits.
static std::string sixDigits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// eval --pgn GAMES --all gives every sample the learner's harvest takes, as
// it took it, game by game and ply by ply: its type, target and exact
// value, whatever the thread count; and one of them evaluated alone gives
// the same position and value, under the same JSON key as the batch.
TEST_F(ToolTest, EvalAllGivesEveryHarvestedPositionInOrder) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  WeightTable table;
  ASSERT_EQ(readNetworkFile(learnedTable, table).status, NetworkRead::Loaded);
  struct Expected {
    int32_t game, ply, type, target;
    double value;
  };
  std::vector<Expected> expected;
  {
    const std::unique_ptr<Learner> learner = harvestOf(pgn, true);
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      for (size_t i = 0; i < learner->sampleStores[type].size(); ++i) {
        const Sample& sample = learner->sampleStores[type][i];
        double value = 0.0;
        for (const PieceFeature piece : sample.ownFeatures())
          value += treeSum(table.trees[type][piece.kind], piece.configuration);
        for (const PieceFeature piece : sample.opponentFeatures())
          value -= treeSum(table.trees[type][piece.kind], piece.configuration);
        const Learner::SampleOrigin origin = learner->sampleOrigins[type][i];
        expected.push_back(
            {origin.game, origin.ply, type, sample.target, value});
      }
  }
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) {
    return std::pair(a.game, a.ply) < std::pair(b.game, b.ply);
  });
  ASSERT_GT(expected.size(), 500u);
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const RunResult result = tool({"eval", learnedTable, "--pgn", pgn, "--all",
                                   "--json", "--threads", threads});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    if (first.empty()) first = result.output;
    EXPECT_TRUE(result.output == first);
    std::istringstream lines(result.output);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      ASSERT_LT(count, expected.size());
      const Json answer = Json::parse(line);
      const Expected& e = expected[count];
      EXPECT_EQ(answer["game"], e.game);
      EXPECT_EQ(answer["ply"], e.ply);
      EXPECT_EQ(answer["type"], e.type);
      EXPECT_EQ(answer["target"], e.target);
      EXPECT_EQ(answer["value"].get<double>(), e.value);
    }
    EXPECT_EQ(count, expected.size());
  }
  std::istringstream lines(first);
  std::string line;
  for (size_t i = 0; i < 40 && std::getline(lines, line); ++i) {
    if (i % 13 != 12) continue;
    const Json answer = Json::parse(line);
    const RunResult one =
        tool({"eval", learnedTable, "--pgn", pgn, "--game",
              std::to_string(answer["game"].get<int32_t>()), "--ply",
              std::to_string(answer["ply"].get<int32_t>()), "--json"});
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    const Json trace = Json::parse(one.output);
    EXPECT_EQ(trace["fen"], answer["fen"]);
    EXPECT_EQ(trace["castled"], answer["castled"]);
    EXPECT_EQ(trace["value"], answer["value"]);
    EXPECT_EQ(trace["total"], answer["value"]);
  }
  const RunResult text = tool({"eval", learnedTable, "--pgn", pgn, "--all"});
  const Expected& e = expected[0];
  EXPECT_EQ(text.output.substr(0, text.output.find('\n')),
            "game 0 ply " + std::to_string(e.ply) + ": type " +
                std::to_string(e.type) + ", target " +
                std::to_string(e.target) + ", V = " + sixDigits(e.value));
  EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\n'),
            static_cast<ptrdiff_t>(expected.size()));
}

static std::vector<Tolerance> cacheTolerances(const std::string& network,
                                              const std::string& pgn) {
  WeightTable table;
  EXPECT_EQ(readNetworkFile(network, table).status, NetworkRead::Loaded);
  const std::unique_ptr<Learner> learner = harvestOf(pgn);
  std::vector<Tolerance> tolerances(14);
  for (int32_t type = 0; type < 14; ++type) {
    const SampleStore& store = learner->sampleStores[type];
    size_t nearOne = 0;
    for (const Sample& sample : store) {
      double value = 0.0, bound = 0.0;
      for (const auto& [side, sign] :
           {std::pair{sample.ownFeatures(), 1.0},
            std::pair{sample.opponentFeatures(), -1.0}})
        for (const PieceFeature piece : side) {
          const double sum =
              treeSum(table.trees[type][piece.kind], piece.configuration);
          value += sign * sum;
          bound += std::fabs(sum) * std::ldexp(1.0, -24);
        }
      const double error = static_cast<float>(sample.target) - value;
      tolerances[type].meanSquared +=
          2 * std::fabs(error) * bound + bound * bound;
      tolerances[type].meanError += bound;
      if (std::fabs(std::fabs(error) - 1.0) <= bound) ++nearOne;
    }
    if (store.empty()) continue;
    tolerances[type].meanSquared /= store.size();
    tolerances[type].meanError /= store.size();
    tolerances[type].hitPercentage = 100.0 * nearOne / store.size();
  }
  return tolerances;
}

// The rounding of a figure printed with six significant digits.
static double printRounding(double printed) {
  if (printed == 0.0) return 0.0;
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 5);
}

// score on the training file of a learning run agrees with the run's own
// last figures of every fitted type, within the cache rounding and the
// printing; a type that has samples cannot go unchecked.
static void expectScoreMatchesRun(const std::string& network,
                                  const std::string& pgn,
                                  const std::string& output,
                                  const RunResult& scored) {
  ASSERT_EQ(scored.exitStatus, 0) << scored.errors;
  const Json score = Json::parse(scored.output);
  const std::vector<PrintedFit> fits = printedFits(output);
  const std::vector<Tolerance> tolerances = cacheTolerances(network, pgn);
  int32_t compared = 0;
  for (int32_t type = 6; type <= 13; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    const Json& row = score["types"][type];
    ASSERT_EQ(row["samples"].get<size_t>() > 0, fits[type].hasErrors);
    if (!fits[type].hasErrors) continue;
    ++compared;
    const PrintedFit& fit = fits[type];
    const Tolerance& tolerance = tolerances[type];
    EXPECT_NEAR(row["meanSquaredError"].get<double>(), fit.meanSquared,
                tolerance.meanSquared + printRounding(fit.meanSquared));
    EXPECT_NEAR(row["meanAbsoluteError"].get<double>(), fit.meanError,
                tolerance.meanError + printRounding(fit.meanError));
    EXPECT_NEAR(row["hitPercentage"].get<double>(), fit.hitPercentage,
                tolerance.hitPercentage + printRounding(fit.hitPercentage));
  }
  EXPECT_GE(compared, 6);
}

TEST_F(ToolTest, ScoreAgreesWithTheGoldenRunsLastFigures) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  expectScoreMatchesRun(learnedTable, pgn,
                        fileText(goldenDir + "learn_run.txt"),
                        tool({"score", learnedTable, pgn, "--json"}));
}

// The way a user checks for over-fitting: split the games, learn on one
// part, score both. The learner's own figures agree with score on the
// training part, and the held-out error of the trained types is higher.
TEST_F(ToolTest, HeldOutErrorIsAboveTheTrainingError) {
  const RunResult split = tool({"split", goldenDir + "learn_run.pgn", "--every",
                                "2", "--into", "train.pgn", "test.pgn"});
  ASSERT_EQ(split.exitStatus, 0) << split.errors;
  const RunResult learning =
      runProgram("marrowdale-learn", {}, "train.pgn\nno\n", workDir.string());
  ASSERT_EQ(learning.exitStatus, 0);
  ASSERT_NE(learning.output.find("Fitting weights of positiontype 13."),
            std::string::npos);

  const std::string network = (workDir / "network.dat").string();
  const std::string train = (workDir / "train.pgn").string();
  const RunResult trained = tool({"score", network, train, "--json"});
  expectScoreMatchesRun(network, train, learning.output, trained);
  const RunResult heldOut =
      tool({"score", network, (workDir / "test.pgn").string(), "--json"});
  ASSERT_EQ(heldOut.exitStatus, 0) << heldOut.errors;
  const Json training = Json::parse(trained.output)["trained"];
  const Json test = Json::parse(heldOut.output)["trained"];
  ASSERT_GT(test["samples"].get<size_t>(), 100u);
  EXPECT_GT(test["meanSquaredError"].get<double>(),
            training["meanSquaredError"].get<double>());
  EXPECT_GT(test["meanAbsoluteError"].get<double>(),
            training["meanAbsoluteError"].get<double>());
}

// score names the types whose weights do no better than the empty table,
// and gives its error beside every row: on the golden run's own games
// every trained type beats it; with type 13's weights spoilt, type 13 does
// not, in the line and in the JSON.
TEST_F(ToolTest, ScoreComparesEveryTypeWithTheEmptyTable) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  std::vector<FileNode> spoilt = nodesOf(fileText(learnedTable));
  for (FileNode& node : spoilt)
    if (node.type == 13) node.weightBits = std::bit_cast<uint32_t>(40.0f);
  writeFile("spoilt.dat", fileOf(spoilt));
  const std::vector<double> empty = emptyTableErrorsOf(pgn);
  struct Case {
    std::string table;
    std::vector<int32_t> noBetter;
    std::string line;
  };
  const Case cases[] = {
      {learnedTable,
       {},
       "every type with nodes and samples is better than the empty table\n"},
      {(workDir / "spoilt.dat").string(),
       {13},
       "type 13 is no better than the empty table on these games\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const RunResult json = tool({"score", c.table, pgn, "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.errors;
    const Json score = Json::parse(json.output);
    EXPECT_EQ(score["noBetterThanEmptyTable"].get<std::vector<int32_t>>(),
              c.noBetter);
    double squared = 0.0;
    size_t samples = 0;
    for (int32_t type = 0; type < 14; ++type) {
      const Json& row = score["types"][type];
      const size_t n = row["samples"].get<size_t>();
      if (n == 0) {
        EXPECT_TRUE(row["emptyTableMeanSquaredError"].is_null());
        continue;
      }
      expectClose(row["emptyTableMeanSquaredError"].get<double>(), empty[type]);
      squared += empty[type] * static_cast<double>(n);
      samples += n;
    }
    ASSERT_GT(samples, 0u);
    expectClose(score["all"]["emptyTableMeanSquaredError"].get<double>(),
                squared / static_cast<double>(samples));
    const RunResult text = tool({"score", c.table, pgn});
    ASSERT_EQ(text.exitStatus, 0) << text.errors;
    EXPECT_NE(text.output.find("hit percentage  empty table\n"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find(c.line), std::string::npos) << text.output;
  }
}

// The FEN of every position pgn-extract's replay of a file reaches, game by
// game and ply by ply (ply 1 is the position after the first move).
static std::vector<std::vector<std::string>> pgnExtractFens(
    const std::string& pgn, const std::filesystem::path& folder) {
  const RunResult run =
      runProgram("/usr/games/pgn-extract", {"--fencomments", "-s", pgn}, "",
                 folder.string(), size_t{64} << 20);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  std::vector<std::vector<std::string>> games;
  std::istringstream text(run.output);
  std::string word, comment;
  bool inComment = false;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("[Event ", 0) == 0) games.emplace_back(1, "");
    std::istringstream words(line);
    while (words >> word) {
      if (word == "{") {
        inComment = true;
        comment.clear();
      } else if (word == "}") {
        inComment = false;
        if (!games.empty()) games.back().push_back(comment);
      } else if (inComment) {
        comment += (comment.empty() ? "" : " ") + word;
      }
    }
  }
  return games;
}

// --worst lists the positions with the largest absolute errors of types 6
// to 13, largest first: none left out is worse; each FEN is the position
// pgn-extract reaches at that game and ply, and eval of it finds the
// sample's pieces with their words, but for whether a king has castled,
// which no FEN tells (and eval's total is the listed value where no king
// has).
// Every thread count gives the figures and the worst positions of one
// thread, to the last digit.
TEST_F(ToolTest, ScoreGivesTheSameFiguresOnAnyThreads) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  for (const bool json : {false, true}) {
    std::vector<std::string> arguments = {"score", learnedTable, pgn, "--worst",
                                          "7",     "--threads",  "1"};
    if (json) arguments.push_back("--json");
    const RunResult one = tool(arguments);
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    ASSERT_NE(one.output.find("worst"), std::string::npos);
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(threads);
      arguments[6] = threads;
      const RunResult more = tool(arguments);
      EXPECT_EQ(more.exitStatus, 0) << more.errors;
      EXPECT_EQ(more.output, one.output);
    }
  }
  EXPECT_EQ(tool({"score", learnedTable, pgn, "--threads", "0"}).errors,
            "marrowdale: --threads 0: the thread count must be a whole number "
            "from 1 to 1024\n");
}

TEST_F(ToolTest, ScoreWorstNamesThePositionsWithTheLargestErrors) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  const size_t count = 6;
  const RunResult result = tool(
      {"score", learnedTable, pgn, "--worst", std::to_string(count), "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const Json worst = Json::parse(result.output)["worst"];
  ASSERT_EQ(worst.size(), count);

  // Every sample of the trained types by its game and ply, and every
  // absolute error, found here.
  WeightTable table;
  ASSERT_EQ(readNetworkFile(learnedTable, table).status, NetworkRead::Loaded);
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, Sample>> samples;
  std::vector<double> errors;
  {
    const std::unique_ptr<Learner> learner = harvestOf(pgn, true);
    for (int32_t type = 6; type <= 13; ++type)
      for (size_t i = 0; i < learner->sampleStores[type].size(); ++i) {
        const Sample& sample = learner->sampleStores[type][i];
        const Learner::SampleOrigin origin = learner->sampleOrigins[type][i];
        samples[{origin.game, origin.ply}] = {type, sample};
        double value = 0.0;
        for (const PieceFeature piece : sample.ownFeatures())
          value += treeSum(table.trees[type][piece.kind], piece.configuration);
        for (const PieceFeature piece : sample.opponentFeatures())
          value -= treeSum(table.trees[type][piece.kind], piece.configuration);
        errors.push_back(std::fabs(static_cast<float>(sample.target) - value));
      }
  }
  std::sort(errors.rbegin(), errors.rend());
  ASSERT_GT(errors.size(), count);

  // A side's pieces as (kind, word) pairs, the king's castled bit cleared.
  constexpr uint32_t castled = 1u << 27;
  auto piecesOf = [&](const FeatureList& side, bool& anyCastled) {
    std::multiset<std::pair<int32_t, uint32_t>> pieces;
    for (const PieceFeature piece : side) {
      const bool king = piece.kind == KingKind;
      anyCastled = anyCastled || (king && (piece.configuration & castled));
      pieces.insert({piece.kind, king ? piece.configuration & ~castled
                                      : piece.configuration});
    }
    return pieces;
  };
  const auto fens = pgnExtractFens(pgn, workDir);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(worst[i].dump());
    const double error = worst[i]["error"].get<double>();
    EXPECT_DOUBLE_EQ(error, worst[i]["target"].get<double>() -
                                worst[i]["value"].get<double>());
    EXPECT_DOUBLE_EQ(std::fabs(error), errors[i]);
    const int32_t game = worst[i]["game"].get<int32_t>();
    const int32_t ply = worst[i]["ply"].get<int32_t>();
    const std::string fen = worst[i]["fen"].get<std::string>();
    ASSERT_LT(static_cast<size_t>(game), fens.size());
    ASSERT_LT(static_cast<size_t>(ply), fens[game].size());
    EXPECT_EQ(fen, fens[game][ply]);

    const auto found = samples.find({game, ply});
    ASSERT_NE(found, samples.end());
    const auto& [type, sample] = found->second;
    EXPECT_EQ(worst[i]["type"].get<int32_t>(), type);
    EXPECT_EQ(worst[i]["target"].get<double>(), sample.target);
    const RunResult eval = tool({"eval", learnedTable, fen, "--json"});
    ASSERT_EQ(eval.exitStatus, 0) << eval.errors;
    const Json trace = Json::parse(eval.output);
    EXPECT_EQ(trace["type"].get<int32_t>(), type);
    std::multiset<std::pair<int32_t, uint32_t>> own, opponent;
    for (const Json& piece : trace["pieces"]) {
      const std::string kindName = piece["kind"].get<std::string>();
      int32_t kind = 0;
      while (kind < 6 && kindName != pieceKindNames[kind]) ++kind;
      const uint32_t word = piece["word"].get<uint32_t>();
      (piece["side"] == "own" ? own : opponent)
          .insert({kind, kind == KingKind ? word & ~castled : word});
    }
    bool anyCastled = false;
    EXPECT_EQ(own, piecesOf(sample.ownFeatures(), anyCastled));
    EXPECT_EQ(opponent, piecesOf(sample.opponentFeatures(), anyCastled));
    if (!anyCastled) {
      EXPECT_NEAR(trace["total"].get<double>(), worst[i]["value"].get<double>(),
                  1e-9);
    }
  }
  const RunResult text =
      tool({"score", learnedTable, pgn, "--worst", std::to_string(count)});
  ASSERT_EQ(text.exitStatus, 0) << text.errors;
  EXPECT_NE(text.output.find("worst 6 of the "), std::string::npos);
  EXPECT_NE(text.output.find(worst[0]["fen"].get<std::string>()),
            std::string::npos);
}
