#include "traced_child.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool failing = false;  // the current call is the one made to fail
  bool kill_at_exit = false;
  bool pause_at_exit = false;
  bool counting = fault.after_open_of.empty();
  int signal_to_pass = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    signal_to_pass = 0;
    if (::waitpid(child, &status, 0) < 0) break;
    if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      run.killed = WTERMSIG(status) == SIGKILL && kill_at_exit;
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal_to_pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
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
      if (fault.action == SyscallFault::Action::kill_after) {
        kill_at_exit = true;
      } else if (fault.action == SyscallFault::Action::pause_after) {
        pause_at_exit = true;
      } else {
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
        regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: the kernel skips it
        ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
        failing = true;
      }
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (failing) {
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
        regs.rax = static_cast<unsigned long long>(-static_cast<long long>(fault.error));
        ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
        failing = false;
      } else if (kill_at_exit) {
        // The call is done; the child never runs another instruction.
        ::kill(child, SIGKILL);
      } else if (pause_at_exit) {
        // The call is done; the child goes on once the parent has acted.
        pause_at_exit = false;
        if (fault.while_paused) fault.while_paused();
      }
    }
  }
  run.output = read_everything(pipe_fds[0]);
  ::close(pipe_fds[0]);
  return run;
}

#else

bool traced_child_supported() { return false; }

TracedRun run_traced(const std::function<void(int)>&, const SyscallFault&, bool) { return {}; }

#endif

}  // namespace tandrel::testing
