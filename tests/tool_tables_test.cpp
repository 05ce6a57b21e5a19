// `marrowdale check`, `info`, `dump`, `diff` and `export`: what the tool
// tells of weight files, hand-made and learned.
#include "tests/ToolFixture.h"

// --- check
// --------------------------------------------------------------------

TEST_F(ToolTest, CheckTellsWholeFilesFromOthers) {
  const std::string learned = fileText(learnedTable);
  ASSERT_GT(learned.size(), 1092u);
  std::string kindNine = emptyTable;
  kindNine.replace(12, 4, std::string("\x09\0\0\0", 4));
  struct Case {
    const char* what;
    std::string bytes;
    std::string verdict;
    int status;
  };
  const Case cases[] = {
      {"learned", learned,
       "complete 380468 bytes " + std::to_string(nodesOf(learned).size()) +
           " nodes\n",
       0},
      {"empty table", emptyTable, "complete 1092 bytes 0 nodes\n", 0},
      {"cut between items", emptyTable.substr(0, 1084),
       "no end item: the file stops at byte 1084\n", 1},
      {"cut inside an item", learned.substr(0, 1000),
       "item cut short at byte 996\n", 1},
      {"bytes after the end", emptyTable + "x",
       "bytes after the end item at byte 1084\n", 1},
      {"kind 9 selected", kindNine,
       "the loader refuses it: piece kind 9 selected at byte 4\n", 1},
      {"version 2", std::string("\x02\0\0\0", 4), "version is not 1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("weights.bin", c.bytes);  // any name will do
    const RunResult result = tool({"check", "weights.bin"});
    EXPECT_EQ(result.output, c.verdict);
    EXPECT_EQ(result.exitStatus, c.status);

    // The JSON form says the same, with the same status.
    const RunResult json = tool({"check", "weights.bin", "--json"});
    EXPECT_EQ(json.exitStatus, c.status);
    const Json verdict = Json::parse(json.output);
    EXPECT_EQ(verdict["file"], "weights.bin");
    EXPECT_EQ(verdict["bytes"].get<size_t>(), c.bytes.size());
    EXPECT_EQ(verdict["whole"].get<bool>(), c.status == 0);
    if (c.status == 0) {
      EXPECT_TRUE(verdict["fault"].is_null());
      EXPECT_EQ("complete " + std::to_string(c.bytes.size()) + " bytes " +
                    std::to_string(verdict["nodes"].get<size_t>()) + " nodes\n",
                c.verdict);
    } else {
      EXPECT_EQ(verdict["fault"].get<std::string>() + "\n", c.verdict);
    }
  }

  // A file name is the user's bytes, which need not be UTF-8: JSON shows
  // such a byte as U+FFFD, in the streamed dump as in the others.
  writeFile("table\xff.dat", emptyTable);
  for (const char* command : {"check", "info", "dump"}) {
    SCOPED_TRACE(command);
    const RunResult named = tool({command, "table\xff.dat", "--json"});
    ASSERT_EQ(named.exitStatus, 0) << named.errors;
    EXPECT_EQ(Json::parse(named.output)["file"], "table\xEF\xBF\xBD.dat");
  }
}

// --- info
// -----------------------------------------------------------------------

// The node counts the learning printed for the golden run: per trained
// type, "Configuration count for piece k: n".
static std::vector<std::vector<size_t>> printedCounts() {
  std::vector<std::vector<size_t>> counts(14, std::vector<size_t>(6, 0));
  std::istringstream lines(fileText(goldenDir + "learn_run.txt"));
  int32_t type = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Number of positions of type ", 0) == 0)
      type = std::stoi(line.substr(28));
    if (line.rfind("Configuration count for piece ", 0) == 0)
      counts[type][std::stoi(line.substr(30))] =
          std::stoul(line.substr(line.find(": ") + 2));
  }
  return counts;
}

TEST_F(ToolTest, InfoCountsTheNodesOfALearnedTable) {
  const RunResult result = tool({"info", learnedTable, "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const Json info = Json::parse(result.output);
  EXPECT_TRUE(info["whole"].get<bool>());
  const std::vector<std::vector<size_t>> counts = printedCounts();
  const char* kinds[] = {"pawn", "knight", "bishop", "rook", "queen", "king"};
  size_t total = 0;
  for (int32_t type = 0; type < 14; ++type)
    for (int32_t kind = 0; kind < 6; ++kind) {
      EXPECT_EQ(info["types"][type]["nodes"][kinds[kind]].get<size_t>(),
                counts[type][kind])
          << "type " << type << " kind " << kind;
      total += counts[type][kind];
    }
  EXPECT_EQ(info["nodes"].get<size_t>(), total);

  // The weight range, from the file's own bits.
  float low = INFINITY, high = -INFINITY;
  for (const FileNode& node : nodesOf(fileText(learnedTable))) {
    low = std::min(low, std::bit_cast<float>(node.weightBits));
    high = std::max(high, std::bit_cast<float>(node.weightBits));
  }
  EXPECT_EQ(info["weights"]["min"].get<double>(), low);
  EXPECT_EQ(info["weights"]["max"].get<double>(), high);
  EXPECT_EQ(info["weights"]["nonFinite"].get<int>(), 0);

  // The centipawn scale the reference search uses for the table.
  EXPECT_FALSE(info["centipawnScale"]["fallback"].get<bool>());
  EXPECT_EQ(info["centipawnScale"]["positions"], 60);
  EXPECT_EQ(info["centipawnScale"]["valuePerPawn"],
            info["centipawnScale"]["slope"]);
  EXPECT_GT(info["centipawnScale"]["valuePerPawn"].get<double>(), 0.1);
  const RunResult text = tool({"info", learnedTable});
  std::ostringstream scale;  // six significant digits, as the tool prints
  scale << info["centipawnScale"]["valuePerPawn"].get<double>();
  EXPECT_NE(text.output.find("centipawn scale: " + scale.str() +
                             " V a pawn, from 60 positions\n"),
            std::string::npos)
      << text.output;
}

TEST_F(ToolTest, InfoShowsTablesThatAreEmptyOrNotWhole) {
  writeFile("empty.dat", emptyTable);
  const RunResult empty = tool({"info", "empty.dat"});
  EXPECT_EQ(empty.exitStatus, 0);
  EXPECT_NE(empty.output.find("whole: yes\n"), std::string::npos);
  EXPECT_NE(empty.output.find("  all       0       0       0       0       0"
                              "       0        0\n"),
            std::string::npos)
      << empty.output;
  EXPECT_NE(empty.output.find("weights: none\n"), std::string::npos);
  // Without weights, no material is worth anything: the fallback scale.
  EXPECT_NE(empty.output.find("centipawn scale: 20 V a pawn (the table's own "
                              "slope, 0, is not above 0.1)\n"),
            std::string::npos)
      << empty.output;

  // The three nodes, then the file stops before the next item: the loader
  // takes them, and info says the file is not whole.
  const std::string small = fileOf(smallTree);
  // Version, kind 0 with its 14 type items, kind 1, its types 0 to 9, nodes.
  const size_t cut = 4 + 12 + 14 * 12 + 12 + 10 * 12 + 3 * 16;
  writeFile("cut.dat", small.substr(0, cut));
  const RunResult cutShort = tool({"info", "cut.dat", "--json"});
  ASSERT_EQ(cutShort.exitStatus, 0) << cutShort.errors;
  const Json info = Json::parse(cutShort.output);
  EXPECT_FALSE(info["whole"].get<bool>());
  EXPECT_EQ(info["fault"],
            "no end item: the file stops at byte " + std::to_string(cut));
  EXPECT_EQ(info["types"][9]["nodes"]["knight"], 3);
  EXPECT_EQ(info["weights"]["min"], -0.5);
  EXPECT_EQ(info["weights"]["max"], 3.0);
}

// --- dump
// -----------------------------------------------------------------------

// Rebuilds the file's nodes from the JSON dump alone: the pattern and the
// child bits from their bit lists, the weight from its raw bits.
static std::vector<FileNode> nodesOfDump(const Json& dump) {
  const std::vector<std::string> kinds = {"pawn", "knight", "bishop",
                                          "rook", "queen",  "king"};
  auto wordOf = [](const Json& bits) {
    uint32_t word = 0;
    for (const Json& bit : bits) word |= 1u << bit.get<int>();
    return word;
  };
  std::vector<FileNode> nodes;
  for (const Json& tree : dump["trees"]) {
    const int32_t kind = static_cast<int32_t>(
        std::find(kinds.begin(), kinds.end(), tree["kind"].get<std::string>()) -
        kinds.begin());
    for (const Json& node : tree["nodes"])
      nodes.push_back(FileNode{
          tree["type"].get<int32_t>(), kind, wordOf(node["pattern"]),
          wordOf(node["childBits"]), node["weightBits"].get<uint32_t>(),
          node["subtreeSize"].get<uint32_t>()});
  }
  return nodes;
}

TEST_F(ToolTest, DumpJsonRebuildsTheFileBitForBit) {
  const RunResult result = tool({"dump", learnedTable, "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const Json dump = Json::parse(result.output);
  EXPECT_EQ(dump["trees"].size(), 14u * 6u);  // empty trees too
  EXPECT_TRUE(fileOf(nodesOfDump(dump)) == fileText(learnedTable));

  // A learned child adds one bit to its parent's pattern, so a node's depth
  // is its pattern's size less one; every bit is named, in order.
  for (const Json& tree : dump["trees"])
    for (const Json& node : tree["nodes"]) {
      ASSERT_EQ(node["depth"].get<size_t>() + 1, node["pattern"].size());
      ASSERT_EQ(node["names"].size(), node["pattern"].size());
      const std::string name = node["names"][0];
      ASSERT_EQ(name.rfind(tree["kind"].get<std::string>() + "-", 0), 0u);
    }
}

TEST_F(ToolTest, DumpTextIsOneLineANodeIndentedByDepth) {
  writeFile("small.dat", fileOf(smallTree));
  const RunResult result = tool({"dump", "small.dat"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output,
            "type 9 knight: 3 nodes\n"
            "  #0 bits 4 knight-attacked-by-knight weight 1 subtree 3 "
            "children 17,22\n"
            "    #1 bits 4,17 knight-attacked-by-knight+knight-region-other "
            "weight -0.5 subtree 1 children -\n"
            "    #2 bits 4,22 knight-attacked-by-knight+knight-edge-file "
            "weight 3 subtree 1 children -\n");
}

TEST_F(ToolTest, DumpSelectsTreesByTypeAndKind) {
  struct Case {
    std::vector<std::string> filter;
    size_t trees;
  };
  const Case cases[] = {
      {{"--type", "13"}, 6},
      {{"--kind", "queen"}, 14},
      {{"--kind", "4", "--type", "8"}, 1},
  };
  const std::vector<FileNode> all = nodesOf(fileText(learnedTable));
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"dump", learnedTable, "--json"};
    arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
    const RunResult result = tool(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json dump = Json::parse(result.output);
    EXPECT_EQ(dump["trees"].size(), c.trees);
    const std::vector<FileNode> nodes = nodesOfDump(dump);
    EXPECT_FALSE(nodes.empty());
    for (const FileNode& node : nodes)
      EXPECT_NE(std::find(all.begin(), all.end(), node), all.end());
  }
}

// --- export
// ----------------------------------------------------------------------

// The header of a table compiles on its own, holds the file's nodes word
// for word, and the library builds the same table from it (the export
// tests compile one in and evaluate with it).
TEST_F(ToolTest, ExportWritesAHeaderThatCompilesOnItsOwn) {
  writeFile("small.dat", fileOf(smallTree));
  writeFile("empty.dat", emptyTable);
  for (const char* name : {"small", "empty"}) {
    SCOPED_TRACE(name);
    const std::string header = std::string(name) + ".h";
    const RunResult result =
        tool({"export", std::string(name) + ".dat", "--cpp", header,
              "--namespace", "engine::weights", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json summary = Json::parse(result.output);
    EXPECT_EQ(summary["nodes"], name == std::string("small") ? 3 : 0);
    // A program that includes nothing else, and answers with the size of
    // the knight tree of type 9 and its last node's subtree size.
    const std::string program = std::string(name) + ".cpp";
    writeFile(program,
              "#include \"" + header +
                  "\"\nint main() {\n"
                  "  namespace t = engine::weights;\n"
                  "  return int(t::treeSizes[9][1]) * 10 +\n"
                  "         int(t::nodeWords[sizeof t::nodeWords / 4 - 1]);\n"
                  "}\n");
    const RunResult compiled = runProgram(
        MARROWDALE_CXX_COMPILER,
        {"-std=c++17", "-Wall", "-Wextra", "-Werror", program, "-o", name}, "",
        workDir.string());
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.errors;
    const RunResult ran =
        runProgram((workDir / name).string(), {}, "", workDir.string());
    EXPECT_EQ(ran.exitStatus, name == std::string("small") ? 31 : 0);
  }
  const std::string text = fileText(workDir / "small.h");
  EXPECT_NE(text.find("namespace engine::weights {"), std::string::npos);
  EXPECT_NE(text.find("inline constexpr std::uint32_t nodeWords[12] = {\n"
                      "    // type 9, knight: 3 nodes\n"
                      "    0x00000010u, 0x00420000u, 0x3f800000u, "
                      "0x00000003u,\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    {0, 3, 0, 0, 0, 0},  // type 9\n"),
            std::string::npos);
  EXPECT_NE(fileText(workDir / "empty.h").find("nodeWords[1] = {};"),
            std::string::npos);
}

// --- diff
// -------------------------------------------------------------------------

TEST_F(ToolTest, DiffMatchesNodesByPattern) {
  const uint32_t p1 = 1u << 4, p2 = (1u << 4) | (1u << 17),
                 p3 = (1u << 4) | (1u << 22), p4 = 1u << 19;
  // A: three knight nodes of type 9. B: the first unchanged, the second
  // changed, the third gone, a new root, and a king tree of type 6.
  writeFile("a.dat", fileOf({{9, 1, p1, p2 | p3, 0x3f800000u, 3},  // 1.0
                             {9, 1, p2, 0, 0xbf000000u, 1},        // -0.5
                             {9, 1, p3, 0, 0x40400000u, 1}}));     // 3.0
  writeFile("b.dat", fileOf({{6, 5, p4, 0, 0x40000000u, 1},        // 2.0
                             {9, 1, p1, p2, 0x3f800000u, 2},       // 1.0
                             {9, 1, p2, 0, 0x3e800000u, 1},        // 0.25
                             {9, 1, p4, 0, 0xc0000000u, 1}}));     // -2.0
  const RunResult json = tool({"diff", "a.dat", "b.dat", "--json"});
  ASSERT_EQ(json.exitStatus, 1) << json.errors;
  const Json diff = Json::parse(json.output);
  ASSERT_EQ(diff["trees"].size(), 2u);
  const Json& king = diff["trees"][0];
  EXPECT_EQ(king["type"], 6);
  EXPECT_EQ(king["kind"], "king");
  EXPECT_EQ(king["onlyInB"][0]["pattern"], Json::array({19}));
  const Json& knight = diff["trees"][1];
  EXPECT_EQ(knight["onlyInA"].size(), 1u);
  EXPECT_EQ(knight["onlyInA"][0]["pattern"], Json::array({4, 22}));
  EXPECT_EQ(knight["onlyInA"][0]["weight"], 3.0);
  EXPECT_EQ(knight["onlyInB"][0]["names"],
            Json::array({"knight-region-corner"}));
  EXPECT_EQ(knight["inBoth"], 2);
  EXPECT_EQ(knight["changed"], 1);
  EXPECT_EQ(knight["largestChanges"][0]["pattern"], Json::array({4, 17}));
  EXPECT_EQ(knight["largestChanges"][0]["a"], -0.5);
  EXPECT_EQ(knight["largestChanges"][0]["b"], 0.25);
  EXPECT_EQ(diff["onlyInA"], 1);
  EXPECT_EQ(diff["onlyInB"], 2);

  const RunResult text = tool({"diff", "a.dat", "b.dat", "--top", "1"});
  EXPECT_EQ(text.output,
            "type 6 king: only in A 0, only in B 1, in both 0 (0 changed)\n"
            "  only in B: king-region-corner 2\n"
            "type 9 knight: only in A 1, only in B 1, in both 2 (1 changed)\n"
            "  knight-attacked-by-knight+knight-region-other: -0.5 -> 0.25\n"
            "  only in A: knight-attacked-by-knight+knight-edge-file 3\n"
            "  only in B: knight-region-corner -2\n"
            "all trees: only in A 1, only in B 2, in both 2 (1 changed)\n");
}

TEST_F(ToolTest, DiffOfATableWithItselfFindsNoChange) {
  const RunResult result = tool({"diff", learnedTable, learnedTable, "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const Json diff = Json::parse(result.output);
  EXPECT_EQ(diff["inBoth"].get<size_t>(),
            nodesOf(fileText(learnedTable)).size());
  EXPECT_EQ(diff["onlyInA"], 0);
  EXPECT_EQ(diff["onlyInB"], 0);
  EXPECT_EQ(diff["changed"], 0);
}

// diff answers as diff and cmp do: 0 for the same tables, 1 for tables
// that differ in any stored field of any node, 2 for trouble. Nodes whose
// patterns and weights match can still lie in trees of another shape.
TEST_F(ToolTest, DiffExitStatusSaysWhetherTheTablesDiffer) {
  const uint32_t p1 = 1u << 4, p2 = (1u << 4) | (1u << 17),
                 p3 = (1u << 4) | (1u << 22);
  const std::vector<FileNode> tree = {{9, 1, p1, p2 | p3, 0x3f800000u, 3},
                                      {9, 1, p2, 0, 0xbf000000u, 1},
                                      {9, 1, p3, 0, 0x40400000u, 1}};
  std::vector<FileNode> otherWeight = tree, zero = tree, minusZero = tree,
                        otherShape = tree, otherType = tree;
  otherWeight[2].weightBits = 0x40400001u;  // 3.0 and the next float
  zero[1].weightBits = 0x00000000u;
  minusZero[1].weightBits = 0x80000000u;
  otherShape[0] = {9, 1, p1, 0, 0x3f800000u, 1};  // three roots
  for (FileNode& node : otherType) node.type = 10;
  writeFile("tree.dat", fileOf(tree));
  writeFile("copy.dat", fileOf(tree));
  writeFile("empty.dat", emptyTable);
  writeFile("weight.dat", fileOf(otherWeight));
  writeFile("zero.dat", fileOf(zero));
  writeFile("minus-zero.dat", fileOf(minusZero));
  writeFile("shape.dat", fileOf(otherShape));
  writeFile("type.dat", fileOf(otherType));
  struct Case {
    const char* a;
    const char* b;
    int status;
  };
  const Case cases[] = {
      {"tree.dat", "copy.dat", 0},       {"empty.dat", "empty.dat", 0},
      {"tree.dat", "empty.dat", 1},      {"tree.dat", "weight.dat", 1},
      {"zero.dat", "minus-zero.dat", 1}, {"tree.dat", "shape.dat", 1},
      {"tree.dat", "type.dat", 1},       {"tree.dat", "missing.dat", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const RunResult text = tool({"diff", c.a, c.b});
    EXPECT_EQ(text.exitStatus, c.status) << text.errors;
    if (c.status == 2) continue;
    const RunResult json = tool({"diff", c.a, c.b, "--json"});
    EXPECT_EQ(json.exitStatus, c.status) << json.errors;
    EXPECT_EQ(Json::parse(json.output)["same"].get<bool>(), c.status == 0);
  }

  // The shape is the only difference, and the text says so.
  const RunResult shape = tool({"diff", "tree.dat", "shape.dat"});
  EXPECT_NE(shape.output.find("all trees: only in A 0, only in B 0, in both 3 "
                              "(0 changed)\nthe same patterns and weights, "
                              "but the trees are laid out differently\n"),
            std::string::npos)
      << shape.output;
}
