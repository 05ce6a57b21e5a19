// `marrowdale learn`: the learner's run without its questions, held-out
// games and the validated fit, and the progress line.
#include "tests/ToolFixture.h"

// --- learn ----------------------------------------------------------------

// What the utility's console says of each trained type: its samples, and
// its weight updates (the dots of its fitting, and the first step).
struct PrintedCounts {
  size_t samples = 0;
  int32_t steps = 0;
};

static std::vector<PrintedCounts> printedCounts(const std::string& output) {
  std::vector<PrintedCounts> counts(14);
  std::istringstream lines(output);
  int32_t fitting = -1;
  for (std::string line; std::getline(lines, line);) {
    const std::string positions = "Number of positions of type ";
    if (line.rfind(positions, 0) == 0) {
      const int32_t type = std::stoi(line.substr(positions.size()));
      counts[type].samples = std::stoul(line.substr(line.find(": ") + 2));
    }
    if (line.rfind("Fitting weights of positiontype ", 0) == 0)
      fitting = std::stoi(line.substr(32));
    if (line.rfind("Weight fitting ", 0) == 0 && fitting >= 0) {
      // Less the dot of " done.".
      const auto dots = std::count(line.begin(), line.end(), '.') - 1;
      counts[fitting].steps = static_cast<int32_t>(1 + dots);
    }
  }
  return counts;
}

// Every file below a folder, with its bytes.
static std::map<std::string, std::string> folderFiles(
    const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] =
          fileText(entry.path());
  return files;
}

// The utility's run on a PGN file in a folder.
static RunResult runUtility(const std::filesystem::path& folder,
                            const std::string& pgn) {
  std::filesystem::create_directories(folder);
  return runProgram("marrowdale-learn", {}, pgn + "\nno\n", folder.string(),
                    size_t{16} << 20);
}

class LearnTest : public ToolTest {
 protected:
  // marrowdale learn in a folder below the working one, made first.
  RunResult learn(const std::string& folder,
                  std::vector<std::string> arguments) {
    std::filesystem::create_directories(workDir / folder);
    arguments.insert(arguments.begin(), "learn");
    return runProgram("marrowdale", arguments, "", (workDir / folder).string(),
                      size_t{64} << 20);
  }
  const std::string pgn = goldenDir + "learn_run.pgn";
};

// With no option that changes the learning, the weight file is the one the
// utility writes on the golden games, wherever --out puts it, and nothing
// else is left behind; the summary's counts are the utility's.
TEST_F(LearnTest, WritesTheUtilitysWeightFile) {
  const std::string golden = fileText(learnedTable);
  const std::vector<PrintedCounts> counts =
      printedCounts(fileText(goldenDir + "learn_run.txt"));
  struct Case {
    std::vector<std::string> options;
    std::string file;  // in the run's folder
    std::string notFound;
  };
  const Case cases[] = {
      {{}, "network.dat", "Error: network.dat file not found!"},
      {{"--json"}, "network.dat", "Error: network.dat file not found!"},
      {{"--fit", "exact", "--out", "tables/golden.dat", "--json"},
       "tables/golden.dat",
       "Error: golden.dat file not found!"},
      {{"--out", "./other.dat"},
       "other.dat",
       "Error: other.dat file not found!"},
      {{"--threads", "1"}, "network.dat", "Error: network.dat file not found!"},
      {{"--threads", "3", "--json"},
       "network.dat",
       "Error: network.dat file not found!"},
  };
  int32_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const std::string folder = "run" + std::to_string(++run);
    std::filesystem::create_directories(workDir / folder / "tables");
    std::vector<std::string> arguments = {pgn};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult result = learn(folder, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::map<std::string, std::string> files =
        folderFiles(workDir / folder);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, c.file);
    EXPECT_TRUE(files.begin()->second == golden) << "not the golden bytes";
    const bool json = std::find(c.options.begin(), c.options.end(), "--json") !=
                      c.options.end();
    if (!json) {
      EXPECT_NE(result.output.find(c.notFound + "\n"), std::string::npos);
      EXPECT_NE(result.output.find("learned "), std::string::npos);
      continue;
    }
    const Json summary = Json::parse(result.output);
    EXPECT_EQ(summary["games"], 9);
    EXPECT_EQ(summary["messages"], Json::array({c.notFound}));
    EXPECT_EQ(summary["saved"], true);
    ASSERT_EQ(summary["types"].size(), 8u);
    for (const Json& row : summary["types"]) {
      const int32_t type = row["type"].get<int32_t>();
      SCOPED_TRACE(type);
      EXPECT_EQ(row["samples"].get<size_t>(), counts[type].samples);
      EXPECT_EQ(row["steps"].get<int32_t>(), counts[type].steps);
      EXPECT_GT(row["nodes"].get<int64_t>(), 0);
    }
  }
}

// The file a run starts from is kept beside it by the utility's rules,
// under the weight file's own name: a loaded one as .previous, a refused
// one as .refused; the folder then holds what the utility's holds, byte
// for byte, and the run says where the file went.
TEST_F(LearnTest, KeepsTheFileItStartedFromAsTheUtilityDoes) {
  // A type-2 node that the learning must keep as it was read.
  const std::string loaded = fileOf({{2, 1, 1u << 4, 0, 0x3f800000u, 1}});
  const std::string damaged = fileOf({{9, 1, 1u << 4, 0, 0, 2}});
  struct Case {
    std::string start;
    std::string name;
    std::string kept;
    std::string line;
  };
  const Case cases[] = {
      {loaded, "network.dat", "network.dat.previous",
       "The network.dat read at start is kept as network.dat.previous."},
      {damaged, "network.dat", "network.dat.refused",
       "The refused network.dat is kept as network.dat.refused."},
      {loaded, "w.dat", "w.dat.previous",
       "The w.dat read at start is kept as w.dat.previous."},
      {damaged, "w.dat", "w.dat.refused",
       "The refused w.dat is kept as w.dat.refused."},
  };
  int32_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    const std::string folder = "run" + std::to_string(++run);
    const std::filesystem::path utility = workDir / (folder + "-utility");
    std::filesystem::create_directories(utility);
    std::ofstream(utility / "network.dat", std::ios::binary) << c.start;
    ASSERT_EQ(runUtility(utility, pgn).exitStatus, 0);
    std::filesystem::create_directories(workDir / folder);
    std::ofstream(workDir / folder / c.name, std::ios::binary) << c.start;
    const RunResult result = learn(folder, {pgn, "--out", c.name});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_NE(result.output.find(c.line + "\n"), std::string::npos)
        << result.output;

    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : folderFiles(utility))
      expected[c.name + name.substr(std::string("network.dat").size())] = bytes;
    const std::map<std::string, std::string> files =
        folderFiles(workDir / folder);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files == expected)
        << testing::PrintToString(std::vector<std::string>{
               files.begin()->first, std::prev(files.end())->first});
    EXPECT_TRUE(files.at(c.kept) == c.start);
  }
}

// A save that fails says so as the utility does, keeps the old file and
// ends the learning at once with status 1, its cause on standard error
// and in the JSON: under a file-size limit far below the table's size the
// first save fails, no type after it is fitted, and no temporary file
// stays behind.
TEST_F(LearnTest, FailedSavesEndWithStatus1) {
  const std::string old = fileOf({});
  // Without and with held-out games: a type's row then has its figures
  // under "heldOut", null for a type the learning stopped before.
  for (const std::string holdOut : {"", " --hold-out 2"}) {
    SCOPED_TRACE(holdOut);
    const std::filesystem::path folder =
        workDir / ("limited" + std::to_string(holdOut.size()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "network.dat", std::ios::binary) << old;
    const RunResult result = runProgram(
        "/bin/sh",
        {"-c", "ulimit -f 100 && exec \"$0\" learn \"$1\" --json" + holdOut,
         (std::filesystem::path(MARROWDALE_BINARY_DIR) / "marrowdale").string(),
         pgn},
        "", folder.string(), size_t{16} << 20);
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    const Json summary = Json::parse(result.output);
    EXPECT_EQ(summary["saved"], false);
    const std::vector<std::string> messages = summary["messages"];
    EXPECT_EQ(messages,
              std::vector<std::string>{"Error: network.dat could not be "
                                       "written; the previous file is kept."});
    ASSERT_TRUE(summary["saveError"].is_string());
    const std::string cause = summary["saveError"];
    EXPECT_TRUE(std::regex_match(
        cause, std::regex("network\\.dat\\.saving\\.[0-9]+: File too large")))
        << cause;
    EXPECT_EQ(result.errors, "marrowdale: " + cause +
                                 "; the learning stops here, and network.dat "
                                 "keeps the weights of the last save\n");
    // The learning stopped at the first type's save: no type's fitted
    // weights were measured.
    const char* figures = holdOut.empty() ? "meanSquaredError" : "heldOut";
    for (const Json& row : summary["types"])
      EXPECT_TRUE(row.contains(figures) && row[figures].is_null())
          << row["type"];
    const std::map<std::string, std::string> files = folderFiles(folder);
    // The new table is written before the old one is kept, so a save that
    // cannot write it keeps no copy either: only network.dat, unchanged.
    EXPECT_EQ(files.size(), 1u);
    EXPECT_TRUE(files.at("network.dat") == old);
  }
}

// A start file that a run which did not finish left is reported in the
// words of the utility, which says the same of the same folder, in the
// text and in the JSON, with whether the finished weights are kept.
TEST_F(LearnTest, SaysWhenItsStartFileWasLeftByAnUnfinishedRun) {
  const std::string start = fileText(learnedTable);
  const FileIdentity identity = identityOf(start);
  char named[64];
  std::snprintf(named, sizeof named, "unfinished %llu %016llx\n",
                static_cast<unsigned long long>(identity.size),
                static_cast<unsigned long long>(identity.hash));
  const std::string journal =
      std::string("marrowdale-learn journal 1\n") + named;
  struct Case {
    bool unfinished;
    bool previousKept;
    bool json;
  };
  const Case cases[] = {
      {true, false, false},
      {true, true, true},
      {false, false, true},
  };
  int32_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "unfinished " << c.unfinished << ", previous kept "
                 << c.previousKept << ", json " << c.json);
    // The same folder for the utility and for learn, under its own names.
    const std::string folder = "run" + std::to_string(++run);
    const auto place = [&](const std::filesystem::path& where,
                           const std::string& name) {
      std::filesystem::create_directories(where);
      std::ofstream(where / name, std::ios::binary) << start;
      if (c.unfinished) std::ofstream(where / (name + ".journal")) << journal;
      if (c.previousKept)
        std::ofstream(where / (name + ".previous"), std::ios::binary)
            << fileOf({});
    };
    const std::filesystem::path utility = workDir / (folder + "-utility");
    place(utility, "network.dat");
    const RunResult utilityRun = runUtility(utility, pgn);
    ASSERT_EQ(utilityRun.exitStatus, 0);
    const std::string opening = "The network.dat read at start was left by";
    const size_t at = utilityRun.output.find(opening);
    ASSERT_EQ(at != std::string::npos, c.unfinished) << utilityRun.output;
    std::string expected;
    if (c.unfinished) {
      expected =
          utilityRun.output.substr(at, utilityRun.output.find('\n', at) - at);
      for (size_t name;
           (name = expected.find("network.dat")) != std::string::npos;)
        expected.replace(name, std::string("network.dat").size(), "w.dat");
    }

    place(workDir / folder, "w.dat");
    std::vector<std::string> arguments = {pgn, "--out", "w.dat"};
    if (c.json) arguments.push_back("--json");
    const RunResult result = learn(folder, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    if (!c.json) {
      EXPECT_NE(result.output.find(expected + "\n"), std::string::npos)
          << result.output;
      continue;
    }
    const Json summary = Json::parse(result.output);
    EXPECT_EQ(summary["startFileUnfinished"], c.unfinished);
    const std::vector<std::string> messages = summary["messages"];
    EXPECT_EQ(std::count(messages.begin(), messages.end(), expected),
              c.unfinished ? 1 : 0);
  }
}

// --hold-out N that holds out no game with a result (N above the number
// of games, or only games without one) leaves the validated fit nothing
// to choose with: bad input, before anything is written. The exact fit
// learns as ever and warns that there are no held-out errors.
TEST_F(LearnTest, HoldOutOfNoGameIsAnErrorForTheValidatedFit) {
  // The golden file's nine games; the sixth alone has no result.
  struct Case {
    std::string every;
    std::string fit;
    int status;
    std::string errors;
  };
  const std::string none = "--hold-out 10 holds out no game of the 9 read";
  const std::string noResult =
      "--hold-out 6 holds out no game with a result of the 9 read";
  const std::string warning = "; there are no held-out errors to report\n";
  const std::string validated =
      ", so --fit validated has nothing to choose with\n";
  const Case cases[] = {
      {"10", "exact", 0, "marrowdale: warning: " + none + warning},
      {"6", "exact", 0, "marrowdale: warning: " + noResult + warning},
      {"10", "validated", 2, "marrowdale: " + none + validated},
      {"6", "validated", 2, "marrowdale: " + noResult + validated},
      {"9", "validated", 0, ""},
  };
  int32_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every + " " + c.fit);
    const std::string folder = "run" + std::to_string(++run);
    const RunResult result =
        learn(folder, {pgn, "--hold-out", c.every, "--fit", c.fit, "--json"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(std::filesystem::exists(workDir / folder / "network.dat"),
              c.status == 0);
  }
}

// Per type, a learn run's held-out figures from its JSON.
struct HeldOutFigures {
  size_t samples = 0;
  double meanSquared = 0.0, empty = 0.0;
  bool better = false;
  int32_t keptStep = -1;
};

static std::vector<HeldOutFigures> heldOutFigures(const Json& summary) {
  std::vector<HeldOutFigures> figures(14);
  for (const Json& row : summary["types"]) {
    HeldOutFigures& f = figures[row["type"].get<size_t>()];
    const Json& heldOut = row["heldOut"];
    f.samples = heldOut["samples"].get<size_t>();
    f.better = heldOut["betterThanEmptyTable"].get<bool>();
    f.keptStep =
        row["keptStep"].is_null() ? -1 : row["keptStep"].get<int32_t>();
    if (f.samples == 0) continue;
    f.meanSquared = heldOut["meanSquaredError"].get<double>();
    f.empty = heldOut["emptyTableMeanSquaredError"].get<double>();
  }
  return figures;
}

// --hold-out N learns from exactly the games `marrowdale split --every N`
// leaves in TRAIN: its weight file is the utility's on that file. Its
// held-out figures are score's on TEST and the empty table's found here,
// and every type no better than the empty table is said to be so.
TEST_F(LearnTest, HoldOutLearnsFromTheGamesSplitLeavesForTraining) {
  int32_t noBetter = 0, better = 0;
  for (const int every : {2, 3}) {
    SCOPED_TRACE(every);
    const std::string folder = "every" + std::to_string(every);
    const std::filesystem::path base = workDir / folder;
    std::filesystem::create_directories(base);
    ASSERT_EQ(runProgram("marrowdale",
                         {"split", pgn, "--every", std::to_string(every),
                          "--into", "train.pgn", "test.pgn"},
                         "", base.string())
                  .exitStatus,
              0);
    ASSERT_EQ(runUtility(base / "utility", "../train.pgn").exitStatus, 0);
    const RunResult result =
        learn(folder + "/learn",
              {pgn, "--hold-out", std::to_string(every), "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string network = (base / "learn" / "network.dat").string();
    EXPECT_TRUE(fileText(network) == fileText(base / "utility" / "network.dat"))
        << "not the utility's weight file on train.pgn";

    const Json summary = Json::parse(result.output);
    EXPECT_EQ(summary["holdOut"], every);
    const std::vector<HeldOutFigures> figures = heldOutFigures(summary);
    const std::string test = (base / "test.pgn").string();
    const RunResult scored = tool({"score", network, test, "--json"});
    ASSERT_EQ(scored.exitStatus, 0) << scored.errors;
    const Json score = Json::parse(scored.output);
    const std::vector<double> empty = emptyTableErrorsOf(test);
    std::vector<int32_t> named;
    const RunResult text =
        learn(folder + "/text", {pgn, "--hold-out", std::to_string(every)});
    ASSERT_EQ(text.exitStatus, 0) << text.errors;
    for (int32_t type = 6; type <= 13; ++type) {
      SCOPED_TRACE(type);
      const HeldOutFigures& f = figures[type];
      ASSERT_EQ(f.samples, score["types"][type]["samples"].get<size_t>());
      EXPECT_EQ(f.keptStep, -1);
      if (f.samples == 0) continue;
      expectClose(f.meanSquared,
                  score["types"][type]["meanSquaredError"].get<double>());
      expectClose(f.empty, empty[type]);
      EXPECT_EQ(f.better, f.meanSquared < f.empty);
      if (!f.better) named.push_back(type);
      (f.better ? better : noBetter) += 1;
      const std::string sentence = "type " + std::to_string(type) +
                                   " is no better than the empty table on "
                                   "the held-out games";
      EXPECT_EQ(text.output.find(sentence) != std::string::npos, !f.better)
          << text.output;
    }
    EXPECT_EQ(summary["noBetterThanEmptyTable"].get<std::vector<int32_t>>(),
              named);
  }
  // Both kinds of type occur on these games.
  EXPECT_GT(noBetter, 0);
  EXPECT_GT(better, 0);
}

// The validated fit gives the same bytes every time, on any number of
// threads; on every type with
// held-out games it does at least as well there as the exact fit and the
// empty table, it keeps the trees the exact fit grows and the types 0 to 5
// read, zero weights where it kept the zero weights, and the exact fit's
// weights where no game was held out; score agrees with what it reports.
TEST_F(LearnTest, ValidatedFitBeatsTheExactFitOnHeldOutGames) {
  const std::vector<std::string> options = {pgn, "--hold-out", "2", "--json"};
  std::vector<std::string> validated = options;
  validated.insert(validated.end(), {"--fit", "validated"});
  const RunResult exact = learn("exact", options);
  std::vector<std::string> oneThread = validated, threeThreads = validated;
  oneThread.insert(oneThread.end(), {"--threads", "1"});
  threeThreads.insert(threeThreads.end(), {"--threads", "3"});
  const RunResult first = learn("first", oneThread);
  const RunResult second = learn("second", threeThreads);
  for (const RunResult* run : {&exact, &first, &second})
    ASSERT_EQ(run->exitStatus, 0) << run->errors;
  const std::string exactFile = fileText(workDir / "exact" / "network.dat");
  const std::string firstFile = fileText(workDir / "first" / "network.dat");
  EXPECT_TRUE(firstFile == fileText(workDir / "second" / "network.dat"))
      << "the validated fit is not repeatable on 1 and 3 threads";
  EXPECT_FALSE(firstFile == exactFile);

  const std::vector<HeldOutFigures> exactFigures =
      heldOutFigures(Json::parse(exact.output));
  const std::vector<HeldOutFigures> figures =
      heldOutFigures(Json::parse(first.output));
  const std::vector<FileNode> exactNodes = nodesOf(exactFile);
  const std::vector<FileNode> nodes = nodesOf(firstFile);
  ASSERT_EQ(nodes.size(), exactNodes.size());
  int32_t zeroKept = 0, fitted = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    FileNode shape = nodes[i];
    shape.weightBits = exactNodes[i].weightBits;
    ASSERT_EQ(shape, exactNodes[i]) << "node " << i;
    const HeldOutFigures& f = figures[nodes[i].type];
    if (!isTrainedType(nodes[i].type) || f.samples == 0) {
      EXPECT_EQ(nodes[i].weightBits, exactNodes[i].weightBits);
    } else if (f.keptStep == 0) {
      EXPECT_EQ(nodes[i].weightBits, 0u);
    }
  }
  const RunResult split =
      tool({"split", pgn, "--every", "2", "--into", "train.pgn", "test.pgn"});
  ASSERT_EQ(split.exitStatus, 0) << split.errors;
  const RunResult scored =
      tool({"score", (workDir / "first" / "network.dat").string(),
            (workDir / "test.pgn").string(), "--json"});
  ASSERT_EQ(scored.exitStatus, 0) << scored.errors;
  const Json score = Json::parse(scored.output);
  for (int32_t type = 6; type <= 13; ++type) {
    SCOPED_TRACE(type);
    const HeldOutFigures& f = figures[type];
    if (f.samples == 0) {
      EXPECT_EQ(f.keptStep, -1);
      continue;
    }
    ASSERT_GE(f.keptStep, 0);
    (f.keptStep == 0 ? zeroKept : fitted) += 1;
    EXPECT_LE(f.meanSquared, exactFigures[type].meanSquared);
    EXPECT_LE(f.meanSquared, f.empty);
    expectClose(f.meanSquared,
                score["types"][type]["meanSquaredError"].get<double>());
  }
  // On so few games some types are best left empty, others are not.
  EXPECT_GT(fitted, 0);
  EXPECT_GT(zeroKept, 0);
}

TEST(LearnProgressTest, DurationsReadAsPeopleSayThem) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0 s"},           {59.4, "59 s"},          {59.6, "1 min 00 s"},
      {61.0, "1 min 01 s"},   {3599.0, "59 min 59 s"}, {3600.0, "1 h 00 min"},
      {7265.0, "2 h 01 min"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(durationText(seconds), text) << seconds;
}

// The line's rate and time left: the harvest at its pace so far; the
// fitting by samples times steps at the pace so far, every type to come
// taking the fitted types' mean steps (before any is done, the current
// one is taken to be half way).
TEST(LearnProgressTest, LineShowsTheRateAndTheTimeLeft) {
  LearningFigures harvest;
  harvest.phase = LearnPhase::harvest;
  harvest.gamesReplayed = 50;
  EXPECT_EQ(progressText(harvest, 200, ProgressTimes(), 10.0),
            "harvest: 50 of 200 games, 5 games/s, about 30 s left");

  LearningFigures fitting;
  fitting.phase = LearnPhase::fitting;
  for (int32_t type = 6; type <= 13; ++type) fitting.types[type].samples = 1000;
  fitting.types[6].steps = 10;
  fitting.types[7] = {2000, 0, 5};
  fitting.type = 7;
  // 20000 sample-steps in 20 s; left 2000 * 5 + 6 * 1000 * 10.
  EXPECT_EQ(progressText(fitting, 200, ProgressTimes{100.0, 110.0, 7}, 120.0),
            "fitting type 7 (2 of 8): step 5, 0.5 steps/s, about 1 min 10 s "
            "left");
  fitting.type = 6;
  fitting.types[6].steps = 4;
  // 4000 sample-steps in 8 s; left 1000 * 4 + 7 * 1000 * 8 (type 7 counts
  // 1000 samples here).
  fitting.types[7].samples = 1000;
  EXPECT_EQ(progressText(fitting, 200, ProgressTimes{2.0, 2.0, 6}, 10.0),
            "fitting type 6 (1 of 8): step 4, 0.5 steps/s, about 2 min 00 s "
            "left");
}
