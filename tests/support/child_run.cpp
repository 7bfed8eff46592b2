/*
 * Starts a program with fork and execv, then polls in turn its output pipe, its exit and the time
 * limit. If the pipe or the fork fails, the result keeps its default status of -1.
 */
#include "tests/support/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lwp {

ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ChildRun result;
  int ends[2];
  if (pipe(ends) != 0)
    return result;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit ends the copy without running the parent's exit
    // handlers or flushing its buffers twice.
    _exit(127);
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return result;
  }
  // Non-blocking, so a child that writes nothing is still watched for the limit.
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  int status = 0;
  for (;;) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, size_t(n));
    // The child may have written between the last read and its exit, so the pipe is drained once
    // more.
    if (waitpid(child, &status, WNOHANG) == child) {
      while ((n = read(ends[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, size_t(n));
      break;
    }
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.killed = true;
      break;
    }
    usleep(1000);
  }
  close(ends[0]);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child killed at the limit gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace lwp
