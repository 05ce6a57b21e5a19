// `marrowdale plot`: heat maps and bar charts of a table.
#include "tests/ToolFixture.h"

// --- plot
// -------------------------------------------------------------------------

// The heat map's rule on a hand-made knight tree: a square's value is the
// sum of the weights of the nodes whose pattern holds only bits a knight
// takes from that square. The expected values follow from the square
// tables' definition, square by square.
TEST_F(ToolTest, PlotValuesAreTheSquareOnlyNodesOfEachSquare) {
  const uint32_t other = 1u << 17, lines = 1u << 18, corner = 1u << 19,
                 edge = 1u << 22, centre = 1u << 26, attacked = 1u << 4;
  writeFile("knights.dat",
            fileOf({{9, 1, other, 0, 0x3f800000u, 1},           // 1
                    {9, 1, corner, edge, 0x40000000u, 2},       // 2
                    {9, 1, corner | edge, 0, 0x41000000u, 1},   // 8
                    {9, 1, edge, 0, 0x40800000u, 1},            // 4
                    {9, 1, lines | centre, 0, 0x41800000u, 1},  // 16
                    {9, 1, attacked, 0, 0x42c80000u, 1}}));     // 100
  const RunResult result =
      tool({"plot", "knights.dat", "--type", "9", "--out", "pics", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const Json plot = Json::parse(result.output);
  const Json& knight = plot["kinds"][1];
  ASSERT_EQ(knight["kind"], "knight");
  for (int32_t square = 0; square < 64; ++square) {
    const int32_t file = square % 8, rank = square / 8;
    const bool cornerBlock =
        (file <= 1 || file >= 6) && (rank <= 1 || rank >= 6);
    const bool centreLines = file == 3 || file == 4 || rank == 3 || rank == 4;
    const bool edgeFile = file == 0 || file == 7;
    const bool centreSquare =
        (file == 3 || file == 4) && (rank == 3 || rank == 4);
    double expected = 0;
    if (!cornerBlock && !centreLines) expected += 1;
    if (cornerBlock) expected += 2;
    if (cornerBlock && edgeFile) expected += 8;
    if (edgeFile) expected += 4;
    if (centreSquare) expected += 16;
    EXPECT_EQ(knight["squares"][square].get<double>(), expected) << square;
  }
  std::vector<double> top;
  for (const Json& node : knight["top"]) top.push_back(node["weight"]);
  EXPECT_EQ(top, (std::vector<double>{100, 16, 8, 4, 2, 1}));
  // A pawn never stands on the first or last rank; the other trees are
  // empty, so every other square is 0.
  const Json& pawn = plot["kinds"][0];
  EXPECT_TRUE(pawn["squares"][0].is_null());
  EXPECT_TRUE(pawn["squares"][63].is_null());
  EXPECT_EQ(pawn["squares"][8], 0.0);
  EXPECT_EQ(plot["files"].size(), 12u);
  EXPECT_EQ(plot["files"][2], "pics/type9-knight-squares.svg");
}

// The heat map's legend gives its scale, the largest absolute value of the
// board; a board without a value other than 0 (every tree of an empty
// table) has no scale, and says so rather than "full red -0".
TEST_F(ToolTest, HeatMapLegendGivesTheScaleOrSaysEverySquareIs0) {
  writeFile("empty.dat", emptyTable);
  writeFile("knight.dat", fileOf({{9, 1, 1u << 17, 0, 0x3f800000u, 1},     // 1
                                  {9, 1, 1u << 19, 0, 0xc0000000u, 1}}));  // -2
  struct Case {
    const char* file;
    const char* kind;
    const char* legend;
  };
  const Case cases[] = {
      {"empty.dat", "pawn", "every square 0"},
      {"empty.dat", "knight", "every square 0"},
      {"empty.dat", "king", "every square 0"},
      {"knight.dat", "knight", "white 0, full green +2, full red -2"},
      {"knight.dat", "bishop", "every square 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.kind);
    const std::string folder = std::string(c.file) + ".pics";
    ASSERT_EQ(tool({"plot", c.file, "--type", "9", "--out", folder}).exitStatus,
              0);
    const std::string svg = fileText(
        workDir / folder / (std::string("type9-") + c.kind + "-squares.svg"));
    EXPECT_NE(svg.find(std::string(">") + c.legend + "</text>"),
              std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("-0<"), std::string::npos);
  }
}

// Width and height of a PNG file; 0 when it is none.
static std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto bigEndian = [&](size_t at) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
      word = word << 8 | static_cast<uint8_t>(bytes[at + i]);
    return word;
  };
  return {bigEndian(16), bigEndian(20)};
}

// Every picture the tool draws renders with a real renderer into an
// image of the picture's size.
TEST_F(ToolTest, PicturesRenderWithRsvgConvert) {
  const std::string renderer = "/usr/bin/rsvg-convert";
  ASSERT_TRUE(std::filesystem::exists(renderer))
      << "rsvg-convert is missing: run scripts/install-deps.sh";
  writeFile("empty.dat", emptyTable);
  ASSERT_EQ(tool({"plot", learnedTable, "--type", "13", "--out", "learned"})
                .exitStatus,
            0);
  ASSERT_EQ(
      tool({"plot", "empty.dat", "--type", "4", "--out", "empty"}).exitStatus,
      0);
  ASSERT_EQ(
      tool({"eval", learnedTable, start, "--svg", "start.svg"}).exitStatus, 0);
  std::vector<std::string> pictures = {"start.svg"};
  for (const char* folder : {"learned", "empty"})
    for (const auto& entry :
         std::filesystem::directory_iterator(workDir / folder))
      pictures.push_back(
          std::filesystem::relative(entry.path(), workDir).string());
  ASSERT_EQ(pictures.size(), 25u);
  for (const std::string& picture : pictures) {
    SCOPED_TRACE(picture);
    const RunResult render = runProgram(
        renderer, {picture, "-o", picture + ".png"}, "", workDir.string());
    EXPECT_EQ(render.exitStatus, 0) << render.errors;
    const auto [width, height] =
        pngSize(fileText(workDir / (picture + ".png")));
    // The size the picture declares: rsvg-convert draws one pixel a unit.
    const std::string svg = fileText(workDir / picture);
    const auto declared = [&](const std::string& name) {
      const size_t at = svg.find(" " + name + "=\"");
      EXPECT_NE(at, std::string::npos) << name;
      return static_cast<uint32_t>(
          std::lround(std::stod(svg.substr(at + name.size() + 3))));
    };
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_EQ(width, declared("width"));
    EXPECT_EQ(height, declared("height"));
  }
}
