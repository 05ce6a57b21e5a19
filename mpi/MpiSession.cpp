// The MPI world of the tool's work on ranks.
#include "mpi/MpiSession.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

// A request polled to its end, the calls taking turns when they must: a
// thread that waits in MPI while holding the turn would keep the others
// from the messages they wait on.
void finish(MPI_Request& request, std::mutex& turn, bool takeTurns) {
  // The turn is held for one MPI_Test at a time and let go between tries, so other threads can
  // start or complete their own messages.
  while (true) {
    int done = 0;
    if (takeTurns) {
      const std::lock_guard<std::mutex> hold(turn);
      MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    } else {
      MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    }
    if (done != 0) return;
    std::this_thread::yield();
  }
}

}  // namespace

MpiSession::MpiSession() {
  int provided = MPI_THREAD_SINGLE;
  // Full threading is asked for, but a library that offers only serialized calls will do, with the
  // turn keeping them apart.
  if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_MULTIPLE, &provided) !=
      MPI_SUCCESS)
    throw std::runtime_error("MPI could not start");
  if (provided < MPI_THREAD_SERIALIZED) {
    // A constructor that throws gets no destructor call, so MPI is shut down here.
    MPI_Finalize();
    throw std::runtime_error(
        "this MPI library takes calls from one thread alone");
  }
  takeTurns = provided < MPI_THREAD_MULTIPLE;
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  myRank = static_cast<size_t>(rank);
  rankCount = static_cast<size_t>(size);
}

// Every rank ends here together: mpirun ends the others as soon as one
// ends with a status other than 0, and their last lines must be out.
MpiSession::~MpiSession() {
  std::fflush(stdout);
  std::fflush(stderr);
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
}

// Collective: every rank must call it, or the others wait. The lengths go round first, because
// each rank needs them to place the bytes that follow.
std::vector<std::string> MpiSession::gatherAll(const std::string& bytes) const {
  const int64_t mine = static_cast<int64_t>(bytes.size());
  std::vector<int64_t> lengths(rankCount);
  MPI_Allgather(&mine, 1, MPI_INT64_T, lengths.data(), 1, MPI_INT64_T,
                MPI_COMM_WORLD);
  std::vector<int> counts(rankCount), offsets(rankCount);
  int64_t total = 0;
  for (size_t rank = 0; rank < rankCount; ++rank) {
    // MPI takes counts and offsets as int. The subtraction tests the sum without overflowing, and
    // as every rank holds the same lengths, all of them throw or none does.
    if (lengths[rank] > INT32_MAX || total > INT32_MAX - lengths[rank])
      throw std::runtime_error("the bytes gathered from the ranks pass 2 GiB");
    counts[rank] = static_cast<int>(lengths[rank]);
    // Lengths 3, 0 and 5 give offsets 0, 3 and 3 and a total of 8; an empty rank yields an empty
    // string.
    offsets[rank] = static_cast<int>(total);
    total += lengths[rank];
  }
  std::string all(static_cast<size_t>(total), '\0');
  MPI_Allgatherv(bytes.data(), static_cast<int>(mine), MPI_CHAR, all.data(),
                 counts.data(), offsets.data(), MPI_CHAR, MPI_COMM_WORLD);
  std::vector<std::string> everyRank(rankCount);
  for (size_t rank = 0; rank < rankCount; ++rank)
    everyRank[rank] = all.substr(static_cast<size_t>(offsets[rank]),
                                 static_cast<size_t>(counts[rank]));
  return everyRank;
}

void MpiSession::broadcast(std::string& bytes, size_t from) const {
  int64_t length = static_cast<int64_t>(bytes.size());
  // The length goes ahead so that the receiving ranks can size their strings; what they held
  // before is overwritten.
  MPI_Bcast(&length, 1, MPI_INT64_T, static_cast<int>(from), MPI_COMM_WORLD);
  bytes.resize(static_cast<size_t>(length));
  // One call carries at most INT32_MAX bytes: 5,000,000,000 bytes go in parts of 2147483647,
  // 2147483647 and 705032706. An empty string needs no second call on any rank.
  for (int64_t at = 0; at < length; at += INT32_MAX) {
    const int64_t part = std::min<int64_t>(INT32_MAX, length - at);
    MPI_Bcast(bytes.data() + at, static_cast<int>(part), MPI_CHAR,
              static_cast<int>(from), MPI_COMM_WORLD);
  }
}

void MpiSession::broadcast(std::span<double> values, size_t from) const {
  // The size is not sent, so every rank must pass a span of the same length.
  MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE,
            static_cast<int>(from), MPI_COMM_WORLD);
}

void MpiSession::addUp(std::span<int64_t> counts) const {
  // The sums replace each rank's own counts, element by element, so the spans must agree in length
  // and order.
  MPI_Allreduce(MPI_IN_PLACE, counts.data(), static_cast<int>(counts.size()),
                MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
}

bool MpiSession::anyRank(bool raised) const {
  int flag = raised ? 1 : 0;
  // Every rank must call this, also with false, and all get the same answer.
  MPI_Allreduce(MPI_IN_PLACE, &flag, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  return flag != 0;
}

void MpiSession::waitForAll() const {
  MPI_Request request;
  // A barrier that is polled with short sleeps leaves the processor free during a long wait, where
  // a blocking one may spin.
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  for (int done = 0; done == 0;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Must not be called on the last rank, which has no next one. It returns once the values may be
// reused, which need not mean that they have been received.
void MpiSession::sendToNext(std::span<const double> values, int tag) const {
  MPI_Request request;
  {
    // The lock is taken only when calls must take turns, and the block releases it before finish,
    // which locks the same non-recursive mutex.
    std::unique_lock<std::mutex> hold(turn, std::defer_lock);
    if (takeTurns) hold.lock();
    MPI_Isend(values.data(), static_cast<int>(values.size()), MPI_DOUBLE,
              static_cast<int>(myRank + 1), tag, MPI_COMM_WORLD, &request);
  }
  finish(request, turn, takeTurns);
}

// Needs a rank above 0. The span must have room for the whole message sent under this tag, and is
// filled only when finish returns.
void MpiSession::receiveFromPrevious(std::span<double> values, int tag) const {
  MPI_Request request;
  {
    std::unique_lock<std::mutex> hold(turn, std::defer_lock);
    if (takeTurns) hold.lock();
    MPI_Irecv(values.data(), static_cast<int>(values.size()), MPI_DOUBLE,
              static_cast<int>(myRank - 1), tag, MPI_COMM_WORLD, &request);
  }
  finish(request, turn, takeTurns);
}

RankLink MpiSession::rankLink() const {
  RankLink link;
  link.rank = myRank;
  link.ranks = rankCount;
  // The functions hold a bare pointer to this session, so the link must not be used after the
  // session is gone.
  link.receive = [this](std::span<double> sums, int tag) {
    receiveFromPrevious(sums, tag);
  };
  link.send = [this](std::span<const double> sums, int tag) {
    sendToNext(sums, tag);
  };
  link.broadcast = [this](std::span<double> values, size_t from) {
    broadcast(values, from);
  };
  link.addUp = [this](std::span<int64_t> counts) { addUp(counts); };
  link.gather = [this](const std::string& bytes) { return gatherAll(bytes); };
  return link;
}

void MpiSession::abortAll(int status) const {
  std::fflush(stdout);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, status);
  // Should MPI_Abort return, this ends the process without running destructors, whose barrier
  // would wait for ranks that are being ended. It need not flush the streams either, hence the
  // flushes above.
  std::_Exit(status);
}
