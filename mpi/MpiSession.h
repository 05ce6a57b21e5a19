// The process's place among the ranks that mpirun starts, and the
// messages the tool's work on ranks passes between them: bytes gathered
// from every rank in rank order, values of one rank given to all, counts
// added up, a flag any rank may raise, and running sums handed from each
// rank to the next (the learner's RankLink). A process started without
// mpirun is rank 0 of 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "eval/RankLink.h"

class MpiSession {
 public:
  // Starts MPI, asking for calls from several threads; one session a
  // process. Throws std::runtime_error where MPI cannot start, or cannot
  // take calls from more than one thread.
  MpiSession();
  // Ends MPI, once every rank has come here.
  ~MpiSession();
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;

  size_t rank() const { return myRank; }
  size_t size() const { return rankCount; }
  bool first() const { return myRank == 0; }

  // --- Steps every rank takes together ---------------------------------
  // Every rank's bytes, in rank order, on every rank.
  std::vector<std::string> gatherAll(const std::string& bytes) const;
  // The bytes of rank `from` on every rank.
  void broadcast(std::string& bytes, size_t from) const;
  void broadcast(std::span<double> values, size_t from) const;
  // Every count replaced by its sum over the ranks.
  void addUp(std::span<int64_t> counts) const;
  // True on every rank when it is true on any (a stop one rank decides).
  bool anyRank(bool raised) const;
  // Returns once every rank has come here; a rank that comes early sleeps
  // meanwhile rather than keep a processor busy, as MPI's own waits do.
  void waitForAll() const;

  // --- Sums handed from rank to rank -----------------------------------
  // Safe on several threads at once. A send does not wait for its
  // receive.
  void sendToNext(std::span<const double> values, int tag) const;
  void receiveFromPrevious(std::span<double> values, int tag) const;

  // The link the learner's counts, sums and draws go through.
  RankLink rankLink() const;

  // Ends every rank at once with `status`, for a failure the ranks cannot
  // agree on (this rank says why first).
  [[noreturn]] void abortAll(int status) const;

 private:
  size_t myRank = 0;
  size_t rankCount = 1;
  // Calls from several threads take turns when MPI serialises them.
  bool takeTurns = false;
  mutable std::mutex turn;
};
