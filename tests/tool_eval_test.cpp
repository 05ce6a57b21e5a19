// `marrowdale eval`: one position's words and V, positions of games, and
// batches of positions.
#include "tests/ToolFixture.h"

// --- eval
// -----------------------------------------------------------------------

// The piece on a square in eval's JSON; null when there is none.
static Json pieceOn(const Json& trace, const std::string& square) {
  for (const Json& piece : trace["pieces"])
    if (piece["square"] == square) return piece;
  return nullptr;
}

// The worked positions of the configuration word's definition: eval must
// print exactly the words they give, whatever the weights. A few of them
// leave the side not to move in check, to show a mark on a king; eval
// refuses those as no legal position, and says so.
TEST_F(ToolTest, EvalPrintsTheWordsOfTheWorkedPositions) {
  writeFile("empty.dat", emptyTable);
  std::map<std::string, Json> traces;  // one run a position
  size_t checked = 0, refused = 0;
  for (const WordCase& c : wordCases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.fen + " " + c.square);
    if (traces.count(c.fen) == 0) {
      const RunResult result = tool({"eval", "empty.dat", c.fen, "--json"});
      if (result.exitStatus == 2) {
        EXPECT_NE(result.errors.find("the side not to move is in check"),
                  std::string::npos);
        traces[c.fen] = nullptr;
      } else {
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        traces[c.fen] = Json::parse(result.output);
      }
    }
    if (traces[c.fen].is_null()) {
      ++refused;
      continue;
    }
    const Json piece = pieceOn(traces[c.fen], c.square);
    ASSERT_FALSE(piece.is_null());
    EXPECT_EQ(piece["bits"].get<std::vector<int32_t>>(), c.bits);
    EXPECT_EQ(piece["word"].get<uint32_t>(), wordOf(c.bits));
    ++checked;
  }
  EXPECT_LE(refused, 4u);
  EXPECT_GE(checked, std::size(wordCases) - 4);

  // The text shows each word as bit numbers and names, the race bits of a
  // pawn ending by their own names.
  const RunResult text = tool({"eval", "empty.dat", start});
  EXPECT_NE(text.output.find("  e1 king   sum 0            word 0x10944004 "
                             "bits 2,14,18,20,23,28 king-cramped+"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("position type 13, white to move\n"),
            std::string::npos);
  const RunResult ending =
      tool({"eval", "empty.dat", "k7/8/8/4P3/8/8/8/7K w - - 0 1"});
  EXPECT_NE(ending.output.find("position type 1, white to move\n"),
            std::string::npos);
  EXPECT_NE(ending.output.find("+pawn-race-won+pawn-enemy-king-ahead+"),
            std::string::npos)
      << ending.output;
}

// eval's total against the learner's own evaluate of the same position as
// a sample, on the learned table. evaluate enters every tree sum into its
// cache rounded to single precision and reads a word that recurs in the
// sample (two pawns alike) from there: each such piece may differ by the
// rounding of its sum, |sum| * 2^-24, and a position without one must
// agree exactly.
TEST_F(ToolTest, EvalTotalIsTheLearnersEvaluate) {
  weightTable.clear();
  ASSERT_EQ(readNetworkFile(learnedTable, weightTable).status,
            NetworkRead::Loaded);
  Evaluator::networkLoaded = true;
  Evaluator model;
  std::fill(std::begin(Board::pieceById), std::end(Board::pieceById), nullptr);
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 b - - 3 9",
      "6k1/5pp1/7p/8/3Q4/6P1/5P1P/q5K1 w - - 0 40",
      "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1 b - - 1 35",
      "2r3k1/1q3ppp/p3p3/1p6/3P4/P4N2/1P3PPP/2RQ2K1 w - - 0 25",
  };
  int32_t exactCases = 0;
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const RunResult result = tool({"eval", learnedTable, fen, "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json trace = Json::parse(result.output);

    GameRecord record;
    ASSERT_TRUE(record.parseFen(std::string("FEN \"") + fen + "\""));
    model.setUp(record.startSquares, record.sideToMove);
    model.classifyPosition(-1, true);
    model.computeConfigurationWords();
    const double learnerValue = model.evaluate(describeBoard(0));

    double bound = 0.0;
    std::set<std::tuple<std::string, std::string, uint32_t>> seen;
    for (const Json& piece : trace["pieces"]) {
      const auto key = std::make_tuple(piece["side"].get<std::string>(),
                                       piece["kind"].get<std::string>(),
                                       piece["word"].get<uint32_t>());
      if (!seen.insert(key).second)
        bound += std::fabs(piece["sum"].get<double>()) * std::ldexp(1.0, -24);
    }
    const double total = trace["total"].get<double>();
    EXPECT_NE(total, 0.0);
    if (bound == 0.0) {
      ++exactCases;
      EXPECT_EQ(total, learnerValue);
    } else {
      EXPECT_NEAR(total, learnerValue, bound);
    }
  }
  EXPECT_GE(exactCases, 1);
  model.releaseBoard();
  weightTable.clear();
}

// --- eval --batch, --castled and --pgn ---------------------------------------

TEST_F(ToolTest, EvalBatchGivesALinePerPositionAndNamesTheBadOnes) {
  const std::vector<std::string> fens = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
      "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 b - - 3 9",
      "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1 b - -",
  };
  // Line 1 a FEN, 2 blank, 3 an EPD line with operations, 4 a FEN with a
  // CRLF line end, 5 no FEN, 6 a position no game reaches, 7 an EPD line
  // with tabs.
  const std::string batch =
      fens[0] + "\n\n" + fens[1] + " bm O-O; id \"italian\";\n" + fens[2] +
      "\r\nnot a fen\nk6R/8/8/8/8/8/8/K7 w - -\n" +
      "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1\tb\t-\t-\tc0 \"x\";\n";
  writeFile("batch.epd", batch);
  const RunResult fromFile =
      tool({"eval", learnedTable, "--batch", "batch.epd", "--json"});
  const RunResult fromInput =
      runProgram("marrowdale", {"eval", learnedTable, "--batch", "-", "--json"},
                 batch, workDir.string());
  EXPECT_EQ(fromInput.output, fromFile.output);
  EXPECT_EQ(fromInput.errors, fromFile.errors);
  EXPECT_EQ(fromFile.exitStatus, 1);
  EXPECT_EQ(fromFile.errors,
            "marrowdale: line 5: bad FEN 'not a fen': the placement has 1 "
            "ranks, not 8\nmarrowdale: line 6: bad FEN 'k6R/8/8/8/8/8/8/K7 w "
            "- -': the side not to move is in check\n");

  // One JSON object a line, for lines 1, 3, 4 and 7, each worth what eval
  // gives its position alone.
  std::istringstream lines(fromFile.output);
  const int32_t numbers[] = {1, 3, 4, 7};
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_LT(count, fens.size());
    const Json result = Json::parse(line);
    SCOPED_TRACE(fens[count]);
    EXPECT_EQ(result["line"], numbers[count]);
    const std::string fen = result["fen"];
    EXPECT_EQ(fen.substr(0, fen.find(' ')),
              fens[count].substr(0, fens[count].find(' ')));
    const RunResult single =
        tool({"eval", learnedTable, fens[count], "--json"});
    ASSERT_EQ(single.exitStatus, 0) << single.errors;
    const Json trace = Json::parse(single.output);
    EXPECT_EQ(result["type"], trace["type"]);
    EXPECT_EQ(result["value"].get<double>(), trace["total"].get<double>());
    EXPECT_NE(result["value"].get<double>(), 0.0);
  }
  EXPECT_EQ(count, fens.size());

  // The text form: the line's number, the type and V as eval prints it.
  const RunResult text = tool({"eval", learnedTable, "--batch", "batch.epd"});
  EXPECT_EQ(text.exitStatus, 1);
  const RunResult start = tool({"eval", learnedTable, fens[0]});
  const std::string startValue =
      start.output.substr(start.output.rfind("V = ") + 4);
  EXPECT_EQ(text.output.substr(0, text.output.find('\n') + 1),
            "1: type 13, V = " + startValue);
  EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\n'), 4);

  // Only good lines: status 0.
  writeFile("good.epd", fens[0] + "\n" + fens[3] + "\n");
  const RunResult good = tool({"eval", learnedTable, "--batch", "good.epd"});
  EXPECT_EQ(good.exitStatus, 0) << good.errors;
  EXPECT_EQ(good.errors, "");
}

// The positions of the golden games as batch lines (placement and side to
// move, as replay prints them), with a few lines that hold no position.
static std::string goldenBatch(
    const std::function<RunResult(const std::vector<std::string>&)>& tool) {
  const RunResult replay = tool({"replay", goldenDir + "learn_run.pgn"});
  std::istringstream lines(replay.output);
  std::string batch;
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("game ", 0) == 0 || line.rfind("stopped ", 0) == 0) continue;
    if (line.rfind("start ", 0) == 0) line = line.substr(6);
    batch += line + "\n";
    if (++count % 97 == 0) batch += "no position here\n\n";
  }
  return batch;
}

// The batch on any number of threads gives the answers of one thread, in
// input order, errors included, from a file and from standard input alike.
TEST_F(ToolTest, EvalBatchGivesTheSameAnswersInOrderOnAnyThreads) {
  const std::string batch =
      goldenBatch([&](const std::vector<std::string>& a) { return tool(a); });
  ASSERT_GT(std::count(batch.begin(), batch.end(), '\n'), 800);
  writeFile("batch.txt", batch);
  for (const bool json : {false, true}) {
    std::vector<std::string> arguments = {"eval",      learnedTable, "--batch",
                                          "batch.txt", "--threads",  "1"};
    if (json) arguments.push_back("--json");
    const RunResult one = tool(arguments);
    EXPECT_EQ(one.exitStatus, 1);
    EXPECT_EQ(std::count(one.errors.begin(), one.errors.end(), '\n'),
              std::count(batch.begin(), batch.end(), 'h'));
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::string(threads) + " threads" + (json ? ", JSON" : ""));
      arguments[5] = threads;
      const RunResult more = tool(arguments);
      EXPECT_EQ(more.exitStatus, 1);
      EXPECT_TRUE(more.output == one.output);
      EXPECT_EQ(more.errors, one.errors);
      arguments[3] = "-";
      const RunResult piped =
          runProgram("marrowdale", arguments, batch, workDir.string());
      arguments[3] = "batch.txt";
      EXPECT_TRUE(piped.output == one.output);
      EXPECT_EQ(piped.errors, one.errors);
    }
  }
}

// A line longer than 65536 bytes (its line end aside) is refused with its
// number, read to its end and dropped, and the lines after it are
// evaluated; one of exactly 65536 bytes is taken.
TEST_F(ToolTest, EvalBatchRefusesOverlongLinesAndGoesOn) {
  const std::string fen =
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::string padded = fen + std::string(65536 - fen.size(), ' ');
  const std::string batch = fen + "\n" + std::string(70000, 'x') + "\n" +
                            padded + "\r\n" + padded + " \n" + fen;
  writeFile("long.txt", batch);
  const RunResult result =
      tool({"eval", learnedTable, "--batch", "long.txt", "--threads", "2"});
  EXPECT_EQ(result.exitStatus, 1);
  const RunResult start = tool({"eval", learnedTable, fen});
  const std::string value = start.output.substr(start.output.rfind("V = "));
  EXPECT_EQ(result.output, "1: type 13, " + value + "3: type 13, " + value +
                               "5: type 13, " + value);
  EXPECT_EQ(result.errors,
            "marrowdale: line 2: longer than 65536 bytes, no position\n"
            "marrowdale: line 4: longer than 65536 bytes, no position\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// An endless line holds no more memory than the bound: 400 MB without a
// line end, under a 300 MB address-space limit, is one refused line. (The
// sanitizers' shadow memory knows no such limit.)
TEST_F(ToolTest, EvalBatchReadsAnEndlessLineInBoundedMemory) {
  const RunResult result = runProgram(
      "/bin/sh",
      {"-c", "ulimit -v 300000 && head -c 400000000 /dev/zero | '" +
                 std::string(MARROWDALE_BINARY_DIR) + "/marrowdale' eval '" +
                 learnedTable + "' --batch - --threads 2"},
      "", workDir.string());
  EXPECT_EQ(result.exitStatus, 1) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "marrowdale: line 1: longer than 65536 bytes, no position\n");
}
#endif

// A table of the one king node {27} (the king has castled) worth 1.0 in
// every trained type: a FEN alone cannot say that a king has castled, and
// V is 0; with --castled each castled king is worth 1 to its side.
TEST_F(ToolTest, EvalCastledSetsTheCastledBitOfTheKings) {
  std::vector<FileNode> nodes;
  for (int32_t type = 6; type < 14; ++type)
    nodes.push_back({type, KingKind, 1u << 27, 0, 0x3f800000u, 1});
  writeFile("castled.dat", fileOf(nodes));
  const std::string fen =
      "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 w - - 3 9";
  struct Case {
    std::vector<std::string> castled;
    double value;
    bool white, black;  // bit 27 in each king's word
  };
  const Case cases[] = {{{}, 0.0, false, false},
                        {{"--castled", "white"}, 1.0, true, false},
                        {{"--castled", "black"}, -1.0, false, true},
                        {{"--castled", "both"}, 0.0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.castled));
    std::vector<std::string> arguments = {"eval", "castled.dat", fen, "--json"};
    arguments.insert(arguments.end(), c.castled.begin(), c.castled.end());
    const RunResult result = tool(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json trace = Json::parse(result.output);
    EXPECT_EQ(trace["total"].get<double>(), c.value);
    EXPECT_EQ(((pieceOn(trace, "g1")["word"].get<uint32_t>() >> 27) & 1) == 1,
              c.white);
    EXPECT_EQ(((pieceOn(trace, "g8")["word"].get<uint32_t>() >> 27) & 1) == 1,
              c.black);
    EXPECT_EQ(trace["castled"].size(), size_t{c.white} + size_t{c.black});
  }
  const RunResult text =
      tool({"eval", "castled.dat", fen, "--castled", "white"});
  EXPECT_NE(text.output.find("position type 13, white to move, white king "
                             "castled\n"),
            std::string::npos)
      << text.output;
  // The same in a batch.
  writeFile("one.fen", fen + "\n");
  const RunResult batch =
      tool({"eval", "castled.dat", "--batch", "one.fen", "--castled", "black"});
  EXPECT_EQ(batch.output, "1: type 13, V = -1\n");
}

// A position of a game, as the learner harvested it: every sample the
// harvest of the first golden game stores is what eval --pgn prints for
// that game after the sample's plies, word for word, with V summed
// exactly from the same words.
TEST_F(ToolTest, EvalOfAGamePositionIsTheLearnersSample) {
  const std::string pgn = goldenDir + "learn_run.pgn";
  GameStore games;
  ASSERT_TRUE(games.load(pgn));
  games.games.resize(1);
  games.gameOffsets.resize(1);
  struct Taken {
    int32_t ply;
    int32_t type;
    Sample sample;
  };
  std::vector<Taken> taken;
  Evaluator::networkLoaded = true;
  {
    Learner learner;
    learner.sampleTaken = [&](const Sample& sample) {
      taken.push_back(
          {Board::history->count,
           static_cast<int32_t>(learner.currentStore - learner.sampleStores),
           sample});
    };
    testing::internal::CaptureStdout();
    learner.processGames(games);
    testing::internal::GetCapturedStdout();
  }
  ASSERT_GT(taken.size(), 20u);
  weightTable.clear();
  ASSERT_EQ(readNetworkFile(learnedTable, weightTable).status,
            NetworkRead::Loaded);
  int32_t castled = 0;
  for (size_t i = 0; i < taken.size(); i += 7) {
    const Taken& t = taken[i];
    SCOPED_TRACE("ply " + std::to_string(t.ply));
    const RunResult result =
        tool({"eval", learnedTable, "--pgn", pgn, "--game", "0", "--ply",
              std::to_string(t.ply), "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json trace = Json::parse(result.output);
    EXPECT_EQ(trace["type"], t.type);
    EXPECT_EQ(trace["ply"], t.ply);
    std::vector<PieceFeature> printed;
    for (const Json& piece : trace["pieces"])
      printed.push_back(
          {piece["word"].get<uint32_t>(),
           static_cast<uint8_t>(std::find(std::begin(pieceKindNames),
                                          std::end(pieceKindNames),
                                          piece["kind"].get<std::string>()) -
                                std::begin(pieceKindNames))});
    std::vector<PieceFeature> stored;
    double value = 0.0;
    for (const PieceFeature feature : t.sample.ownFeatures()) {
      stored.push_back(feature);
      value += treeSum(weightTable.trees[t.type][feature.kind],
                       feature.configuration);
    }
    for (const PieceFeature feature : t.sample.opponentFeatures()) {
      stored.push_back(feature);
      value -= treeSum(weightTable.trees[t.type][feature.kind],
                       feature.configuration);
    }
    EXPECT_EQ(printed, stored);
    EXPECT_EQ(trace["total"].get<double>(), value);
    castled += !trace["castled"].empty();
  }
  EXPECT_GT(castled, 0);
  weightTable.clear();
}
