// marrowdale bits [--kind K] [--json | --markdown]
//
// Lists the name and meaning of every bit of every kind's configuration
// word: the table every subcommand names bits by. --markdown prints the
// tables of docs/configuration-word.md, which are made from it.
#include <CLI/CLI.hpp>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "eval/BitNames.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"

namespace {

// The command line parser fills these fields, and listBits reads them once parsing is done. A
// negative kind stands for every kind.
struct BitsOptions {
  int32_t kind = -1;  // all
  bool json = false;
  bool markdown = false;
};

// Bits whose meaning changes in kings-and-pawns endings.
bool changesInPawnEndings(PieceKind kind, int32_t bit) {
  // Only the names are compared, so a bit whose meaning text alone differed would count as
  // unchanged.
  return bitName(kind, bit, true).name != bitName(kind, bit, false).name;
}

void markdownRow(int32_t bit, const BitName& entry) {
  std::cout << "| " << bit << " | `" << entry.name << "` | " << entry.meaning
            << " |\n";
}

void printMarkdown(PieceKind kind) {
  std::string title = pieceKindNames[kind];
  // Needs a name that starts with a lower-case ASCII letter: 'p' - 'a' + 'A' gives 'P'.
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  std::cout << "### " << title
            << "\n\n| Bit | Name | Meaning |\n|---|---|---|\n";
  for (int32_t bit = 0; bit < WordBitCount; ++bit)
    markdownRow(bit, bitName(kind, bit));
  // The second table is for pawns alone, while the text and JSON forms ask changesInPawnEndings
  // for whichever kind they print.
  if (kind != PawnKind) return;
  std::cout << "\nIn kings-and-pawns endings (position types 1 and 4):\n\n"
               "| Bit | Name | Meaning |\n|---|---|---|\n";
  for (int32_t bit = 0; bit < WordBitCount; ++bit)
    if (changesInPawnEndings(kind, bit))
      markdownRow(bit, bitName(kind, bit, true));
}

void textRow(int32_t bit, const BitName& entry) {
  // The width lasts for one item but the alignment stays on the stream, so std::right is put back
  // for the next row's bit number.
  std::cout << std::setw(4) << bit << "  " << std::left << std::setw(30)
            << entry.name << std::right << entry.meaning << '\n';
}

void printText(PieceKind kind) {
  std::cout << pieceKindNames[kind] << '\n';
  for (int32_t bit = 0; bit < WordBitCount; ++bit) {
    textRow(bit, bitName(kind, bit));
    // A bit that changes gets two rows under the same number, the ordinary name first.
    if (changesInPawnEndings(kind, bit)) textRow(bit, bitName(kind, bit, true));
  }
}

Json entryJson(const BitName& entry) {
  return {
      {"name", entry.name}, {"meaning", entry.meaning}, {"used", entry.used}};
}

Json kindJson(PieceKind kind) {
  Json bits = Json::array();
  for (int32_t bit = 0; bit < WordBitCount; ++bit) {
    Json entry = entryJson(bitName(kind, bit));
    entry["bit"] = bit;
    // The key is present only where the name differs, so a consumer must treat it as optional.
    if (changesInPawnEndings(kind, bit))
      entry["pawnEnding"] = entryJson(bitName(kind, bit, true));
    bits.push_back(entry);
  }
  return {{"kind", pieceKindNames[kind]}, {"bits", bits}};
}

void listBits(const BitsOptions& options) {
  // With one kind chosen both ends are equal and the loop below runs once.
  const PieceKind first = options.kind < 0 ? PawnKind : options.kind;
  const PieceKind last = options.kind < 0 ? KingKind : options.kind;
  Json kinds = Json::array();
  for (PieceKind kind = first; kind <= last; ++kind) {
    // JSON is gathered over all kinds and printed after the loop as one document; the other forms
    // print kind by kind.
    if (options.json) {
      kinds.push_back(kindJson(kind));
    } else if (options.markdown) {
      if (kind != first) std::cout << '\n';
      printMarkdown(kind);
    } else {
      printText(kind);
    }
  }
  if (options.json) printJson(Json{{"kinds", kinds}});
}

}  // namespace

void addBitsCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "bits", "List the name and meaning of every configuration word bit");
  // The parser writes into these fields and the callback reads them after this function has
  // returned, so the callback's copy of the pointer keeps them alive.
  auto options = std::make_shared<BitsOptions>();
  addKindOption(*command, options->kind);
  CLI::Option* json = addJsonOption(*command, options->json);
  command
      ->add_flag("--markdown", options->markdown,
                 "print the tables of docs/configuration-word.md")
      ->excludes(json);
  command->callback([options] { listBits(*options); });
}
