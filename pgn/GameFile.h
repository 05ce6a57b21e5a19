// A PGN file's text as the game reader takes it: read from the file a
// block at a time and, when the file is packed by gzip, xz or zstd (told
// by its first bytes, whatever its name), unpacked as it is read. A packed
// file is never unpacked whole: its text passes through a few blocks, so
// that a month of games compressed to tens of gigabytes is read in the
// memory of one.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

// How a file's bytes are packed.
enum class Packing { plain, gzip, xz, zstd };
// "plain", "gzip", "xz" or "zstd".
const char* packingName(Packing packing);
// The packing that the first bytes of a file announce (at least six of
// them where the file has them): the magic numbers of the three formats,
// plain text otherwise.
Packing packingOf(const char* bytes, size_t count);

class GameFileSource;
class GameFileUnpacker;

class GameFile : public std::streambuf {
 public:
  // Why a file could not be opened.
  enum class OpenFault { none, missing, notRegular, unreadable };

  GameFile();
  ~GameFile() override;
  GameFile(const GameFile&) = delete;
  GameFile& operator=(const GameFile&) = delete;

  // Opens a regular file for reading and tells its packing from its first
  // bytes. False, with the reason in openFault(), when there is no such
  // file, when it is no regular file (a directory, a device, or a FIFO,
  // which would wait for a writer forever; it is opened without waiting
  // and refused) or when it cannot be opened. A file that opens but cannot
  // be read has no text, and fault() says why.
  bool open(const std::string& path);
  // Reads standard input as plain text, whatever it is (a pipe, a
  // terminal, a file), and leaves it open. A read that fails (standard
  // input closed, or a folder) ends the text, and fault() says why.
  void openStandardInput();
  OpenFault openFault() const { return openProblem; }
  Packing packing() const { return format; }

  // Empty while every byte read so far is sound; otherwise why the text
  // ends early: the file could not be read on, or its packed data is
  // damaged or ends before its last frame does. The text then ends there,
  // and the reader must take nothing of the file (its last game would be
  // cut short, and the games after it lost).
  const std::string& fault() const;

  // The most bytes the text passes through at once: the blocks of the
  // reading (and of the unpacking, beside it), whatever the file's size.
  static constexpr size_t blockBytes = size_t{1} << 18;

 protected:
  int_type underflow() override;

 private:
  std::unique_ptr<GameFileSource> source;
  std::unique_ptr<GameFileUnpacker> unpacker;
  Packing format = Packing::plain;
  OpenFault openProblem = OpenFault::none;
  std::string plainFault;
};

// Why a file could not be opened, as the programs say it: "no such file",
// "not a regular file" or "cannot be read".
const char* openFaultText(GameFile::OpenFault fault);
