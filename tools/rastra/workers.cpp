#include "tools/rastra/workers.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rastra_cli {
namespace {

void RunHere(size_t count, const RunJob& run, const ReportJob& report) {
  for (size_t i = 0; i < count; i++) report(i, run(i));
}

#ifndef _WIN32

bool WriteAll(int fd, const void* data, size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t wrote = write(fd, at, length);
    if (wrote <= 0) return false;
    at += wrote;
    length -= size_t(wrote);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t length) {
  char* at = static_cast<char*>(data);
  while (length > 0) {
    ssize_t got = read(fd, at, length);
    if (got <= 0) return false;
    at += got;
    length -= size_t(got);
  }
  return true;
}

// A result on the pipe: ok, the two lengths, then the two texts.
bool SendResult(int fd, const JobResult& result) {
  uint32_t head[3] = {result.ok ? 1u : 0u, uint32_t(result.out.size()), uint32_t(result.err.size())};
  return WriteAll(fd, head, sizeof head) && WriteAll(fd, result.out.data(), result.out.size()) &&
         WriteAll(fd, result.err.data(), result.err.size());
}

bool ReceiveResult(int fd, JobResult* result) {
  uint32_t head[3];
  if (!ReadAll(fd, head, sizeof head)) return false;
  result->ok = head[0] == 1;
  result->out.resize(head[1]);
  result->err.resize(head[2]);
  return ReadAll(fd, &result->out[0], head[1]) && ReadAll(fd, &result->err[0], head[2]);
}

// Worker k takes jobs k, k + n, k + 2n, ...: the parent then reads the results in
// job order from the workers in turn, and the pipes' buffers keep the workers busy.
[[noreturn]] void WorkerMain(int fd, size_t first, size_t step, size_t count, const RunJob& run) {
  for (size_t i = first; i < count; i += step) {
    if (!SendResult(fd, run(i))) break;
  }
  close(fd);
  _exit(0);
}

void RunInProcesses(size_t count, int workers, const RunJob& run, const ReportJob& report) {
  fflush(nullptr);  // nothing buffered before the fork may be printed twice
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int k = 0; k < workers; k++) {
    int ends[2];
    if (pipe(ends) != 0) break;
    pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      for (int fd : pipes) close(fd);
      WorkerMain(ends[1], size_t(k), size_t(workers), count, run);
    }
    close(ends[1]);
    if (child < 0) {
      close(ends[0]);
      break;
    }
    pipes.push_back(ends[0]);
    children.push_back(child);
  }
  if (pipes.empty()) return RunHere(count, run, report);
  // Fewer workers than asked (no more processes) share the jobs the same way.
  size_t n = pipes.size();
  if (n != size_t(workers)) {
    for (int fd : pipes) close(fd);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    return RunInProcesses(count, int(n), run, report);
  }
  for (size_t i = 0; i < count; i++) {
    JobResult result;
    if (!ReceiveResult(pipes[i % n], &result)) {
      result = JobResult();
      result.err = "rastra: a worker process stopped before finishing its files\n";
    }
    report(i, result);
  }
  for (int fd : pipes) close(fd);
  for (pid_t child : children) waitpid(child, nullptr, 0);
}

#endif

}  // namespace

void RunJobs(size_t count, int workers, const RunJob& run, const ReportJob& report) {
  if (size_t(workers) > count) workers = int(count);
#ifdef _WIN32
  // Windows starts no forked workers: the batch runs in this process.
  (void)workers;
  RunHere(count, run, report);
#else
  if (workers <= 1) return RunHere(count, run, report);
  RunInProcesses(count, workers, run, report);
#endif
}

int ProcessorCount() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
#else
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? int(count) : 1;
#endif
}

}  // namespace rastra_cli
