// Reading a PGN file block by block, and unpacking gzip, xz and zstd data
// on a thread of its own beside the reader, so that the text of a packed
// file comes about as fast as that of a plain one.
#include "pgn/GameFile.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

const char* packingName(Packing packing) {
  switch (packing) {
    case Packing::gzip:
      return "gzip";
    case Packing::xz:
      return "xz";
    case Packing::zstd:
      return "zstd";
    case Packing::plain:
      break;
  }
  return "plain";
}

Packing packingOf(const char* bytes, size_t count) {
  auto startsWith = [&](const char* magic, size_t length) {
    return count >= length && std::memcmp(bytes, magic, length) == 0;
  };
  if (startsWith("\x1f\x8b", 2)) return Packing::gzip;
  if (startsWith("\xfd"
                 "7zXZ\0",
                 6))
    return Packing::xz;
  if (startsWith("\x28\xb5\x2f\xfd", 4)) return Packing::zstd;
  // A zstd file may begin with a skippable frame: 0x184D2A50 to
  // 0x184D2A5F, little-endian.
  if (count >= 4 && (static_cast<unsigned char>(bytes[0]) & 0xf0) == 0x50 &&
      std::memcmp(bytes + 1, "\x2a\x4d\x18", 3) == 0)
    return Packing::zstd;
  return Packing::plain;
}

// --- The file's bytes --------------------------------------------------------

// The file, read a block at a time.
class GameFileSource {
 public:
  // Reads the descriptor and, when it owns it, closes it at the end.
  GameFileSource(int descriptor, bool owned)
      : descriptor(descriptor),
        owned(owned),
        bytes(new char[GameFile::blockBytes]) {}
  ~GameFileSource() {
    if (owned) close(descriptor);
  }
  GameFileSource(const GameFileSource&) = delete;
  GameFileSource& operator=(const GameFileSource&) = delete;

  // Reads the next block; false at the end of the file or when it cannot
  // be read on (fault() then says why).
  bool fill() {
    taken = 0;
    size = 0;
    while (size == 0) {
      const ssize_t count = read(descriptor, bytes.get(), GameFile::blockBytes);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
      }
      if (count == 0) return false;
      size = static_cast<size_t>(count);
    }
    return true;
  }
  // The bytes of the block not taken yet.
  const char* data() const { return bytes.get() + taken; }
  size_t left() const { return size - taken; }
  void take(size_t count) { taken += count; }
  const std::string& fault() const { return why; }

 private:
  int descriptor;
  bool owned;
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  size_t taken = 0;
  std::string why;
};

// --- The three unpackers -----------------------------------------------------

namespace {

// Unpacks one format from the source into blocks of text.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fills out with up to room bytes of text; fewer only at the end of the
  // text. A fault (empty until one) ends the text.
  virtual size_t unpack(char* out, size_t room) = 0;
  std::string fault;
};

// gzip: one member after another, as `cat a.gz b.gz` gives them; anything
// after a member that is no member is damage.
class GzipDecoder : public Decoder {
 public:
  explicit GzipDecoder(GameFileSource& source);
  ~GzipDecoder() override { inflateEnd(&stream); }
  size_t unpack(char* out, size_t room) override;

 private:
  GameFileSource& source;
  z_stream stream{};
  bool inMember = false;  // a member begun and not ended yet
  bool inputEnded = false;
  bool ended = false;
};

// xz: one stream after another, with the padding the format allows.
class XzDecoder : public Decoder {
 public:
  explicit XzDecoder(GameFileSource& source);
  ~XzDecoder() override { lzma_end(&stream); }
  size_t unpack(char* out, size_t room) override;

 private:
  GameFileSource& source;
  lzma_stream stream = LZMA_STREAM_INIT;
  bool inputEnded = false;
  bool ended = false;
};

// zstd: one frame after another, skippable frames passed over.
class ZstdDecoder : public Decoder {
 public:
  explicit ZstdDecoder(GameFileSource& source);
  ~ZstdDecoder() override { ZSTD_freeDStream(stream); }
  size_t unpack(char* out, size_t room) override;

 private:
  GameFileSource& source;
  ZSTD_DStream* stream;
  bool inFrame = false;  // a frame begun and not ended yet
  bool inputEnded = false;
  bool ended = false;
};

}  // namespace

// The source's next block, or false at the end of the file or at a read
// fault (which becomes the decoder's).
static bool refill(GameFileSource& source, std::string& fault) {
  if (source.left() > 0) return true;
  if (source.fill()) return true;
  fault = source.fault();
  return false;
}

static std::string truncated(Packing packing) {
  return std::string("the ") + packingName(packing) +
         " data ends early: the file is cut short";
}

// What every unpacker says when it cannot get the memory it needs (a zstd
// frame may ask for a window of up to 2 GiB): the same words for every
// format, and never damage, since the data may be sound.
static const char* const outOfMemory = "out of memory";

static std::string damaged(Packing packing, const std::string& why) {
  return std::string("damaged ") + packingName(packing) + " data (" + why + ")";
}

GzipDecoder::GzipDecoder(GameFileSource& source) : source(source) {
  // 15 window bits, and 16 for the gzip wrapper alone.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) fault = outOfMemory;
}

size_t GzipDecoder::unpack(char* out, size_t room) {
  if (!fault.empty() || ended) return 0;
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(room);
  while (stream.avail_out > 0) {
    if (source.left() == 0 && !inputEnded && !refill(source, fault)) {
      if (!fault.empty()) break;
      inputEnded = true;
    }
    if (!inMember) {
      // Between members: the end of the file is the end of the text.
      if (source.left() == 0) {
        ended = true;
        break;
      }
      inflateReset(&stream);
      inMember = true;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    stream.avail_in = static_cast<uInt>(source.left());
    const int result = inflate(&stream, Z_NO_FLUSH);
    source.take(source.left() - stream.avail_in);
    if (result == Z_STREAM_END) {
      inMember = false;
    } else if (result == Z_BUF_ERROR) {
      // No progress: more input is needed, and at the end there is none.
      if (inputEnded) {
        fault = truncated(Packing::gzip);
        break;
      }
    } else if (result != Z_OK) {
      fault =
          result == Z_MEM_ERROR
              ? std::string(outOfMemory)
              : damaged(Packing::gzip,
                        stream.msg != nullptr ? stream.msg : "not gzip data");
      break;
    }
  }
  return room - stream.avail_out;
}

XzDecoder::XzDecoder(GameFileSource& source) : source(source) {
  if (lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
    fault = outOfMemory;
}

size_t XzDecoder::unpack(char* out, size_t room) {
  if (!fault.empty() || ended) return 0;
  stream.next_out = reinterpret_cast<uint8_t*>(out);
  stream.avail_out = room;
  while (stream.avail_out > 0) {
    if (source.left() == 0 && !inputEnded && !refill(source, fault)) {
      if (!fault.empty()) break;
      inputEnded = true;
    }
    stream.next_in = reinterpret_cast<const uint8_t*>(source.data());
    stream.avail_in = source.left();
    const lzma_ret result =
        lzma_code(&stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
    source.take(source.left() - stream.avail_in);
    if (result == LZMA_STREAM_END) {
      ended = true;
      break;
    }
    if (result == LZMA_OK) continue;
    switch (result) {
      case LZMA_BUF_ERROR:
        fault = truncated(Packing::xz);
        break;
      case LZMA_MEM_ERROR:
        fault = outOfMemory;
        break;
      case LZMA_OPTIONS_ERROR:
        fault = damaged(Packing::xz, "options this reader does not know");
        break;
      case LZMA_FORMAT_ERROR:
        fault = damaged(Packing::xz, "not xz data");
        break;
      default:
        fault = damaged(Packing::xz, "corrupt data");
        break;
    }
    break;
  }
  return room - stream.avail_out;
}

ZstdDecoder::ZstdDecoder(GameFileSource& source)
    : source(source), stream(ZSTD_createDStream()) {
  if (stream == nullptr) {
    fault = outOfMemory;
    return;
  }
  // Frames packed with the long-distance modes (zstd --long=31) need up to
  // 2 GiB of window; a frame that asks for none of it costs none.
  ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, 31);
}

size_t ZstdDecoder::unpack(char* out, size_t room) {
  if (!fault.empty() || ended) return 0;
  ZSTD_outBuffer text{out, room, 0};
  while (text.pos < text.size) {
    if (source.left() == 0 && !inputEnded && !refill(source, fault)) {
      if (!fault.empty()) break;
      inputEnded = true;
    }
    // The end of the file between frames is the end of the text.
    if (inputEnded && !inFrame) {
      ended = true;
      break;
    }
    ZSTD_inBuffer input{source.data(), source.left(), 0};
    const size_t before = text.pos;
    const size_t result = ZSTD_decompressStream(stream, &text, &input);
    source.take(input.pos);
    if (ZSTD_isError(result)) {
      fault = ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation
                  ? std::string(outOfMemory)
                  : damaged(Packing::zstd, ZSTD_getErrorName(result));
      break;
    }
    // 0: a frame has ended and its text is all out.
    inFrame = result != 0;
    if (inputEnded && inFrame && text.pos == before) {
      fault = truncated(Packing::zstd);
      break;
    }
  }
  return text.pos;
}

// --- Unpacking beside the reader ---------------------------------------------

// Runs a decoder on a thread of its own, a few blocks ahead of the reader.
class GameFileUnpacker {
 public:
  GameFileUnpacker(GameFileSource& source, Packing packing) {
    switch (packing) {
      case Packing::gzip:
        decoder = std::make_unique<GzipDecoder>(source);
        break;
      case Packing::xz:
        decoder = std::make_unique<XzDecoder>(source);
        break;
      default:
        decoder = std::make_unique<ZstdDecoder>(source);
        break;
    }
    for (Block& block : blocks)
      block.bytes.reset(new char[GameFile::blockBytes]);
    try {
      worker = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the reader unpacks each block itself.
    }
  }

  ~GameFileUnpacker() {
    if (!worker.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    worker.join();
  }

  GameFileUnpacker(const GameFileUnpacker&) = delete;
  GameFileUnpacker& operator=(const GameFileUnpacker&) = delete;

  // The next block of text, which stays valid until the next call; false
  // at the end of the text.
  bool next(const char*& data, size_t& size) {
    if (!worker.joinable()) {
      Block& block = blocks[0];
      block.size = decoder->unpack(block.bytes.get(), GameFile::blockBytes);
      data = block.bytes.get();
      size = block.size;
      return size > 0;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (holding) {
      ++consumed;
      holding = false;
      changed.notify_all();
    }
    changed.wait(lock, [&] { return produced > consumed || finished; });
    if (produced == consumed) return false;
    const Block& block = blocks[consumed % blockCount];
    holding = true;
    data = block.bytes.get();
    size = block.size;
    return true;
  }

  // Why the text ended early: empty while it has not ended, and when it
  // ended whole.
  const std::string& fault() {
    if (!worker.joinable()) return decoder->fault;
    static const std::string none;
    const std::lock_guard<std::mutex> lock(mutex);
    return finished ? why : none;
  }

 private:
  static constexpr size_t blockCount = 4;
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };

  void run() {
    while (true) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(
            lock, [&] { return stopping || produced - consumed < blockCount; });
        if (stopping) return;
        index = produced % blockCount;
      }
      Block& block = blocks[index];
      block.size = decoder->unpack(block.bytes.get(), GameFile::blockBytes);
      const std::lock_guard<std::mutex> lock(mutex);
      if (block.size > 0) ++produced;
      if (block.size < GameFile::blockBytes) {
        // Written once, before the end is told: read only after it.
        why = decoder->fault;
        finished = true;
        changed.notify_all();
        return;
      }
      changed.notify_all();
    }
  }

  std::unique_ptr<Decoder> decoder;
  std::array<Block, blockCount> blocks;
  std::mutex mutex;
  std::condition_variable changed;
  size_t produced = 0;  // blocks filled, the reader's included
  size_t consumed = 0;  // blocks the reader is done with
  bool holding = false;
  bool finished = false;
  bool stopping = false;
  std::string why;  // the decoder's fault, once finished
  std::thread worker;
};

// --- The file ----------------------------------------------------------------

const char* openFaultText(GameFile::OpenFault fault) {
  switch (fault) {
    case GameFile::OpenFault::missing:
      return "no such file";
    case GameFile::OpenFault::notRegular:
      return "not a regular file";
    default:
      return "cannot be read";
  }
}

GameFile::GameFile() = default;
GameFile::~GameFile() = default;

bool GameFile::open(const std::string& path) {
  unpacker.reset();
  source.reset();
  plainFault.clear();
  setg(nullptr, nullptr, nullptr);
  // Opening without waiting: a FIFO opens at once and is then refused,
  // where a blocking open would wait for a writer forever.
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    openProblem = errno == ENOENT || errno == ENOTDIR ? OpenFault::missing
                                                      : OpenFault::unreadable;
    return false;
  }
  struct stat opened;
  if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    openProblem =
        S_ISREG(opened.st_mode) ? OpenFault::unreadable : OpenFault::notRegular;
    close(descriptor);
    return false;
  }
  source = std::make_unique<GameFileSource>(descriptor, true);
  openProblem = OpenFault::none;
  // The first block tells the packing. A file that cannot be read even
  // that far has no text, for the fault that stopped it.
  if (!source->fill() && !source->fault().empty()) {
    format = Packing::plain;
    plainFault = source->fault();
    return true;
  }
  format = packingOf(source->data(), source->left());
  if (format == Packing::plain) {
    // The first block is the first text.
    char* text = const_cast<char*>(source->data());
    setg(text, text, text + source->left());
    source->take(source->left());
  } else {
    unpacker = std::make_unique<GameFileUnpacker>(*source, format);
  }
  return true;
}

void GameFile::openStandardInput() {
  unpacker.reset();
  source = std::make_unique<GameFileSource>(STDIN_FILENO, false);
  plainFault.clear();
  format = Packing::plain;
  openProblem = OpenFault::none;
  setg(nullptr, nullptr, nullptr);
}

const std::string& GameFile::fault() const {
  return unpacker ? unpacker->fault() : plainFault;
}

GameFile::int_type GameFile::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!source || !plainFault.empty()) return traits_type::eof();
  if (unpacker) {
    const char* data = nullptr;
    size_t size = 0;
    if (!unpacker->next(data, size)) return traits_type::eof();
    char* text = const_cast<char*>(data);
    setg(text, text, text + size);
  } else {
    if (!source->fill()) {
      plainFault = source->fault();
      return traits_type::eof();
    }
    char* text = const_cast<char*>(source->data());
    setg(text, text, text + source->left());
    source->take(source->left());
  }
  return traits_type::to_int_type(*gptr());
}
