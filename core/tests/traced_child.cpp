#include "traced_child.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__linux__) && defined(__x86_64__)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/uio.h>
#include <sys/user.h>
#define TANDREL_TRACED_CHILD 1
#endif

namespace tandrel::testing {

#ifdef TANDREL_TRACED_CHILD

namespace {

bool is_kind(long nr, SyscallKind kind) {
  switch (kind) {
    case SyscallKind::any:
      return true;
    case SyscallKind::link:
      return nr == SYS_link || nr == SYS_linkat;
    case SyscallKind::rename:
      return nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2;
    case SyscallKind::unlink:
      return nr == SYS_unlink || nr == SYS_unlinkat;
    case SyscallKind::open:
      return nr == SYS_open || nr == SYS_openat || nr == SYS_openat2;
    case SyscallKind::open2:
      return nr == SYS_openat2;
    case SyscallKind::read:
      return nr == SYS_read;
  }
  return false;
}

// A NUL-terminated string from the child's memory.
std::string child_string(pid_t child, unsigned long long address) {
  std::string text;
  char chunk[256];
  for (int round = 0; round < 64; ++round) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t n = ::process_vm_readv(child, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
    if (end != nullptr) return text.append(chunk, static_cast<const char*>(end) - chunk);
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::string read_everything(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Kills the child once the limit has passed, unless told that the run ended first. Through a
// pidfd, so a child already reaped (and its number given to another process) is never signalled.
class Watchdog {
 public:
  Watchdog(pid_t child, std::chrono::seconds limit)
      : pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_changed_.wait_for(lock, limit, [this] { return ended_; })) {
            fired_ = true;
            if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_all();
    thread_.join();
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  bool fired() {
    const std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  int pidfd_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

bool traced_child_supported() { return true; }

TracedRun run_traced(const std::function<void(int)>& body, const SyscallFault& fault, bool record_opens) {
  TracedRun run;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);  // the parent sets its options here
    body(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The output is read beside the trace, so a child that writes much never blocks on the pipe.
  std::string output;
  std::thread reader([&] { output = read_everything(pipe_fds[0]); });
  std::optional<Watchdog> watchdog;
  watchdog.emplace(child, std::chrono::seconds(TRACED_RUN_LIMIT_SECONDS));

  int status = 0;
  ::waitpid(child, &status, 0);
  long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
  if (fault.all_threads) options |= PTRACE_O_TRACECLONE;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
  pid_t fault_thread = 0;  // the thread that made the chosen call, until that call returns
  bool failing = false;    // that call is the one made to fail
  bool kill_at_exit = false;
  bool pause_at_exit = false;
  bool counting = fault.after_open_of.empty();
  pid_t stopped = child;  // the thread to let go on; 0 when none waits
  int signal_to_pass = 0;
  for (;;) {
    if (stopped > 0) {
      ::ptrace(PTRACE_SYSCALL, stopped, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    }
    signal_to_pass = 0;
    stopped = ::waitpid(fault.all_threads ? -1 : child, &status, __WALL);
    if (stopped < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (stopped != child) {
        stopped = 0;  // one of its other threads ended
        continue;
      }
      if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.killed = WTERMSIG(status) == SIGKILL && kill_at_exit;
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    if (status >> 16 != 0) continue;  // a thread was started: the new one stops by itself
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A new thread's first stop is a SIGSTOP of the tracing's own, never passed on.
      signal_to_pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, stopped, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      const auto nr = static_cast<long>(info.entry.nr);
      if ((record_opens || !counting) && is_kind(nr, SyscallKind::open)) {
        const std::string opened = child_string(child, nr == SYS_open ? info.entry.args[0] : info.entry.args[1]);
        if (record_opens) run.opened_paths.push_back(opened);
        if (!counting && opened.ends_with(fault.after_open_of)) counting = true;  // this call counts
      }
      if (!counting || !is_kind(nr, fault.kind)) continue;
      ++run.calls;
      const bool every = fault.nth == 0 && fault.action == SyscallFault::Action::fail;
      if ((!every && run.calls != fault.nth) || fault.action == SyscallFault::Action::none) continue;
      fault_thread = stopped;
      if (fault.action == SyscallFault::Action::kill_after) {
        kill_at_exit = true;
      } else if (fault.action == SyscallFault::Action::pause_after) {
        pause_at_exit = true;
      } else {
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, stopped, nullptr, &regs);
        regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: the kernel skips it
        ::ptrace(PTRACE_SETREGS, stopped, nullptr, &regs);
        failing = true;
      }
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && stopped == fault_thread) {
      if (failing) {
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, stopped, nullptr, &regs);
        regs.rax = static_cast<unsigned long long>(-static_cast<long long>(fault.error));
        ::ptrace(PTRACE_SETREGS, stopped, nullptr, &regs);
        failing = false;
      } else if (kill_at_exit) {
        // The call is done; the child never runs another instruction.
        ::kill(child, SIGKILL);
      } else if (pause_at_exit) {
        // The call is done; that thread goes on once the parent has acted.
        pause_at_exit = false;
        if (fault.while_paused) fault.while_paused();
      }
      if (!kill_at_exit) fault_thread = 0;
    }
  }
  run.timed_out = watchdog->fired();
  if (run.timed_out) run.killed = false;
  watchdog.reset();
  reader.join();
  ::close(pipe_fds[0]);
  run.output = std::move(output);
  return run;
}

#else

bool traced_child_supported() { return false; }

TracedRun run_traced(const std::function<void(int)>&, const SyscallFault&, bool) { return {}; }

#endif

}  // namespace tandrel::testing
