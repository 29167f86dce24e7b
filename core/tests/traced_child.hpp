// A forked child run under ptrace, so that a test can end it for real, make a system call fail,
// or act while it waits, exactly at a chosen step: right after the n-th call of a kind returns,
// the child is killed with SIGKILL before it runs on (or paused, or that call fails). Every run is
// bounded by a time limit. Linux on x86-64 only (traced_child_supported).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

// The system calls by kind; each kind stands for all the calls that do it (link and linkat ...).
// open2 is openat2 alone, read is read(2) alone (not SQLite's pread).
enum class SyscallKind { any, link, rename, unlink, open, open2, read };

struct SyscallFault {
  // pause_after: right after the call returns, the child waits while the parent runs
  // `while_paused`, then goes on.
  enum class Action { none, kill_after, fail, pause_after };
  Action action = Action::none;
  SyscallKind kind = SyscallKind::any;
  long nth = 1;    // the n-th call of that kind, counted from 1; 0 for fail: every call
  int error = 0;   // for fail: the call does nothing and gives this errno
  std::function<void()> while_paused{};
  // Calls are counted from the child's first open of a path that ends with this, that open
  // included ("" from the start).
  std::string after_open_of{};
  // Trace the threads the child starts too (their calls count; the one that made the chosen call
  // is the one paused, failed or killed at), not only its first thread.
  bool all_threads = false;
};

struct TracedRun {
  bool killed = false;           // the fault's kill ended the child
  bool timed_out = false;        // the child was killed for running past the limit
  std::optional<int> exit_code;  // when it ended by itself
  std::string output;            // what the body wrote to its output descriptor
  long calls = 0;                // calls of the fault's kind the child began (all of them without a fault)
  std::vector<std::string> opened_paths;  // with record_opens: the path of every open, in order
};

bool traced_child_supported();

// Forks; the child runs `body` with a descriptor to write its output to, then ends with code 0.
// The parent traces it until it ends, applying `fault`; a child still running after the limit
// (the time `while_paused` takes included) is killed.
TracedRun run_traced(const std::function<void(int output_fd)>& body, const SyscallFault& fault,
                     bool record_opens = false);

inline constexpr int TRACED_RUN_LIMIT_SECONDS = 120;

}  // namespace tandrel::testing
