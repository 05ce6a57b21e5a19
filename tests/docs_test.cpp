// The documents lead where they say: every relative link of the README and
// of the pages in docs/ names a file that is there and, where it names a
// heading (#anchor), a heading of that file, as a Markdown renderer makes
// anchors of headings.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = MARROWDALE_SOURCE_DIR;

std::string textOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The anchor of a heading: lower case, every character but letters,
// digits, blanks, hyphens and underscores dropped (so backticks, dots and
// question marks go), blanks turned into hyphens; a repeated heading gets
// -1, -2, ... after it.
std::set<std::string> anchorsOf(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream lines(text);
  std::string line;
  bool fenced = false;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced || line.empty() || line[0] != '#') continue;
    size_t at = line.find_first_not_of('#');
    if (at == std::string::npos || line[at] != ' ') continue;
    std::string anchor;
    for (const char c : line.substr(at + 1)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_')
        anchor += char(std::tolower(u));
      else if (c == ' ')
        anchor += '-';
    }
    std::string unique = anchor;
    for (int n = 1; anchors.count(unique) > 0; ++n)
      unique = anchor + "-" + std::to_string(n);
    anchors.insert(unique);
  }
  return anchors;
}

struct Link {
  int line;
  std::string target;
};

// The targets of the inline links and pictures, [text](target), outside
// code: fenced blocks and `code spans` hold no links.
std::vector<Link> linksOf(const std::string& text) {
  std::vector<Link> links;
  std::istringstream lines(text);
  std::string line;
  bool fenced = false;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced) continue;
    bool inCode = false;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      if (line[i] == '`') inCode = !inCode;
      if (inCode || line[i] != ']' || line[i + 1] != '(') continue;
      const size_t end = line.find(')', i + 2);
      if (end == std::string::npos) continue;
      links.push_back({number, line.substr(i + 2, end - i - 2)});
    }
  }
  return links;
}

// What is wrong with the links of one document; empty when each leads
// somewhere.
std::vector<std::string> brokenLinks(const fs::path& document,
                                     const std::string& text) {
  std::vector<std::string> broken;
  for (const Link& link : linksOf(text)) {
    const std::string& target = link.target;
    if (target.find("://") != std::string::npos ||
        target.rfind("mailto:", 0) == 0)
      continue;
    const size_t hash = target.find('#');
    const std::string file = target.substr(0, hash);
    const std::string anchor =
        hash == std::string::npos ? "" : target.substr(hash + 1);
    const fs::path path =
        file.empty() ? document : document.parent_path() / file;
    const std::string where = document.filename().string() + ":" +
                              std::to_string(link.line) + " " + target;
    if (!file.empty() && !fs::exists(path)) {
      broken.push_back(where + ": no such file");
      continue;
    }
    if (anchor.empty()) continue;
    const std::string targetText = file.empty() ? text : textOf(path);
    if (anchorsOf(targetText).count(anchor) == 0)
      broken.push_back(where + ": no such heading");
  }
  return broken;
}

std::vector<fs::path> documents() {
  std::vector<fs::path> found{sourceDir / "README.md"};
  for (const fs::directory_entry& entry :
       fs::directory_iterator(sourceDir / "docs"))
    if (entry.path().extension() == ".md") found.push_back(entry.path());
  return found;
}

TEST(Documents, EveryLinkLeadsToAFileAndAHeading) {
  int links = 0;
  for (const fs::path& document : documents()) {
    const std::string text = textOf(document);
    links += int(linksOf(text).size());
    for (const std::string& fault : brokenLinks(document, text))
      ADD_FAILURE() << fault;
  }
  // The README leads to every page; a reading that found none read nothing.
  EXPECT_GT(links, 10);
}

TEST(Documents, TheReadmeLeadsToEveryPage) {
  const std::string readme = textOf(sourceDir / "README.md");
  for (const fs::path& document : documents()) {
    if (document.filename() == "README.md") continue;
    const std::string link = "](docs/" + document.filename().string() + ")";
    EXPECT_NE(readme.find(link), std::string::npos)
        << "the README has no link to docs/" << document.filename().string();
  }
}

// The check itself finds what breaks: a missing page, a missing heading,
// and a heading whose anchor is spelt as it reads rather than as it is
// made; code holds no links.
TEST(Documents, TheCheckFindsBrokenLinks) {
  const fs::path here = sourceDir / "docs" / "page.md";
  const std::string text =
      "# The `marrowdale match` command?\n"
      "## Twice\n## Twice\n"
      "[ok](#the-marrowdale-match-command) [ok](#twice-1) [ok](tool.md)\n"
      "[bad](#the-marrowdale-match-command?) [bad](nothing.md)\n"
      "[bad](tool.md#no-such-heading) `[code](nothing.md)`\n"
      "```\n[code](nothing.md)\n```\n";
  const std::vector<std::string> broken = brokenLinks(here, text);
  ASSERT_EQ(broken.size(), 3u) << testing::PrintToString(broken);
  EXPECT_NE(broken[0].find("no such heading"), std::string::npos);
  EXPECT_NE(broken[1].find("no such file"), std::string::npos);
  EXPECT_NE(broken[2].find("tool.md#no-such-heading"), std::string::npos);
}

}  // namespace
