// Reading a file whole whatever stands under its name: a regular file of
// bounded size is read, anything else is told apart unread. The learner's
// weight file, the companion tool's inputs and this library's weight files
// are all read so.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace marrowdale {

// What reading a file whole came to.
struct FileRead {
  enum class Outcome {
    read,      // a regular file of at most the limit: `bytes` holds it
    folder,    // a directory
    special,   // a device, a FIFO or a socket, never read: a FIFO may wait
               // for a writer forever, a device may never end
    tooLarge,  // a regular file larger than the limit, or one that grew
               // past it while it was read
    failed,    // it could not be opened, looked at or read: see `error`
  };
  Outcome outcome = Outcome::failed;
  mode_t mode = 0;  // of the opened file, once fstat has told it
  int error = 0;    // the errno value of a failure
  std::string bytes;
};

// Reads the open file `file` whole when fstat shows a regular file of at
// most `limit` bytes. Its descriptor is left open.
FileRead readOpenedFile(int file, size_t limit);

// Opens `path` for reading without waiting (a FIFO opens at once, and is
// then refused unread, where a blocking open would wait for a writer
// forever), following symbolic links, and reads it as readOpenedFile
// does.
FileRead readRegularFile(const std::string& path, size_t limit);

}  // namespace marrowdale
