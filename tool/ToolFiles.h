// Files as the tool reads and writes them: inputs are read whole and only
// when they are regular files; outputs are built in memory and written
// whole, each under a temporary name of the tool's own first (created so
// that it can be no file that exists), so that a failure leaves no partial
// file and no input or other file is ever written to. An output that
// leads to a device or a FIFO is written into as it is, as cp writes into
// one: it is never replaced, moved or removed. Nor is a symbolic link: as
// cp does, an output follows it, and replaces or creates the file it
// leads to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The bytes of a regular file of at most `limit` bytes. Throws ToolError
// naming the file when it does not exist, is no regular file (a directory,
// a FIFO that would wait for a writer forever, a device), is larger or
// cannot be read.
std::string readInputFile(const std::string& path,
                          size_t limit = std::string().max_size());

// Whether two paths name the same file, existing or yet to be written.
bool sameFile(const std::string& a, const std::string& b);

// The name an output given as `path` is written under. A path that is no
// symbolic link is itself, and so is one that leads to a device, a FIFO or
// a socket, which is written into. A symbolic link to a regular file, or
// to a name where no file is yet, is followed, link after link (a relative
// link from the folder that holds it), to that file's name in its own
// folder, where the output replaces or creates it; the links stay as they
// are. Throws ToolError, in one line, when the links lead to no file that
// could be written: round in a loop, or into a folder that does not exist
// or cannot be reached.
std::string outputTarget(const std::string& path);

// A set of output files written together.
class OutputFiles {
 public:
  // Paths the outputs may not be: the inputs, which a write would destroy.
  explicit OutputFiles(std::vector<std::string> inputs = {});
  // Queues a file, to be written under its outputTarget; throws ToolError
  // when that leads nowhere, or to an input or a file already queued.
  void add(const std::string& path, std::string contents);
  // Writes every queued file to a temporary name beside its target (in the
  // folder of the file a link leads to), then writes into the outputs that
  // lead to a device or a FIFO (which may wait for its reader), then
  // renames the files into place; each keeps the rights of the file it
  // replaces. When any write or rename fails, every
  // temporary file is removed, every replaced file is put back, and
  // ToolError names the failing path; bytes already written into a
  // device or a FIFO cannot be taken back.
  void commit();
  // The queued paths, in order.
  std::vector<std::string> paths() const;

 private:
  struct Output {
    std::string path;    // as given, for the error lines
    std::string target;  // where it is written: outputTarget(path)
    std::string contents;
  };
  std::vector<std::string> inputs;
  std::vector<Output> outputs;
};

// Creates the folder (and its parents) when missing; throws ToolError when
// it cannot be created or is no folder.
void requireFolder(const std::string& path);
