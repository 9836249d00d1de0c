/*
 * Spreads numbered jobs over worker processes by stride and collects their results through one
 * pipe per worker. RunJobs picks between a plain loop and RunInProcesses, which starts the workers
 * and hands their pipes to ReportInOrder. A worker frames each result with SendResult, and the
 * parent unpacks it with ReceiveResult. No job number travels on the pipe, so both sides must
 * agree on the worker count, the job count and the order of jobs. On Windows the started program
 * finds its share through CurrentWorkerRole and sends it with ServeJobs.
 */
#include "tools/rastra/workers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

constexpr char kWorkerVariable[] = "RASTRA_WORKER";

#ifdef _WIN32

bool WriteAll(HANDLE to, const void* data, size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    DWORD wrote = 0;
    // A pipe may take fewer bytes than offered, so the loop continues from what was written. Zero
    // progress counts as failure, or the loop could spin forever.
    if (!WriteFile(to, at, DWORD(length), &wrote, nullptr) || wrote == 0) return false;
    at += wrote;
    length -= wrote;
  }
  return true;
}

bool ReadAll(HANDLE from, void* data, size_t length) {
  char* at = static_cast<char*>(data);
  while (length > 0) {
    DWORD got = 0;
    // Fails once the worker has ended and its end of the pipe is closed, which is how the parent
    // notices a worker that stopped early.
    if (!ReadFile(from, at, DWORD(length), &got, nullptr) || got == 0) return false;
    at += got;
    length -= got;
  }
  return true;
}

typedef HANDLE Channel;

#else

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
    // read returns 0 at end of stream, so a result cut off in the middle fails here instead of
    // being passed on in part.
    ssize_t got = read(fd, at, length);
    if (got <= 0) return false;
    at += got;
    length -= size_t(got);
  }
  return true;
}

typedef int Channel;

#endif

// A result on the pipe: ok, the two lengths, then the two texts.
bool SendResult(Channel fd, const JobResult& result) {
  // With ok true, out "ab" and err empty the head is 1, 2, 0 and two bytes of text follow. The
  // integers go in native byte order, which is enough because both ends run the same program.
  uint32_t head[3] = {result.ok ? 1u : 0u, uint32_t(result.out.size()),
                      uint32_t(result.err.size())};
  return WriteAll(fd, head, sizeof head) && WriteAll(fd, result.out.data(), result.out.size()) &&
         WriteAll(fd, result.err.data(), result.err.size());
}

bool ReceiveResult(Channel fd, JobResult* result) {
  uint32_t head[3];
  if (!ReadAll(fd, head, sizeof head)) return false;
  result->ok = head[0] == 1;
  result->out.resize(head[1]);
  result->err.resize(head[2]);
  return ReadAll(fd, &result->out[0], head[1]) && ReadAll(fd, &result->err[0], head[2]);
}

// The results of all jobs, read in job order from the workers in turn.
void ReportInOrder(size_t count, const std::vector<Channel>& channels, const ReportJob& report) {
  // With 3 workers, jobs 0, 3, 6 come from channel 0 and jobs 1, 4, 7 from channel 1. Once a
  // worker has stopped, each later read from its channel fails too, so the rest of its jobs are
  // reported as failed while the other workers' results still arrive.
  for (size_t i = 0; i < count; i++) {
    JobResult result;
    if (!ReceiveResult(channels[i % channels.size()], &result)) {
      // A failed read may have set ok or filled part of the text, so the result is reset first.
      result = JobResult();
      result.err = "rastra: a worker process stopped before finishing its files\n";
    }
    report(i, result);
  }
}

#ifndef _WIN32

// Worker k takes jobs k, k + n, k + 2n, ...: the parent then reads the results in
// job order from the workers in turn, and the pipes' buffers keep the workers busy.
[[noreturn]] void WorkerMain(int fd, size_t first, size_t step, size_t count, const RunJob& run) {
  for (size_t i = first; i < count; i += step) {
    if (!SendResult(fd, run(i))) break;
  }
  close(fd);
  // Leaves without running exit handlers or flushing stdio copies inherited from the parent.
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
      // Drops the read ends inherited from earlier forks. If a child kept them, an earlier worker
      // could block on a full pipe even after the parent had closed its end.
      for (int fd : pipes) close(fd);
      WorkerMain(ends[1], size_t(k), size_t(workers), count, run);
    }
    // Must come before the next fork: a write end still open here or in a later child would keep
    // the parent from seeing end of stream when this worker dies.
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
  // The children already step by the number asked for. If 8 were asked and 5 started, nobody would
  // take jobs 5, 6 and 7, so all are stopped and the batch restarts with 5. Nothing has been
  // reported yet, but a job may be run more than once. The count shrinks on each retry, so this
  // ends.
  if (n != size_t(workers)) {
    // Closing before waiting matters: a child blocked on a full pipe would never exit.
    for (int fd : pipes) close(fd);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    return RunInProcesses(count, int(n), run, report);
  }
  ReportInOrder(count, pipes, report);
  for (int fd : pipes) close(fd);
  for (pid_t child : children) waitpid(child, nullptr, 0);
}

#else

// A worker: this program again, with the same command line and its role in the
// environment; `input` goes to its standard input, its results come back on a pipe.
struct Worker {
  HANDLE process = nullptr;
  HANDLE results = nullptr;
};

// On failure the worker may still hold handles, when the process started but its input could not
// be written; the caller ends the process and closes them.
bool StartWorker(size_t index, size_t count, const std::string& input, Worker* worker) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return false;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return false;
  }
  // Both pipes were created inheritable. The parent's ends must not pass to workers, since a
  // worker holding the write end of its own input would never see that input end.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  char program[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  std::string role = std::to_string(index) + "/" + std::to_string(count);
  // The child receives a copy of this process's environment, so the role is set here just for the
  // launch and removed right after it.
  SetEnvironmentVariableA(kWorkerVariable, role.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  std::string commandLine = GetCommandLineA();
  // A length of 0 means the path could not be had, and a length equal to the buffer size means it
  // was cut short.
  bool started = length > 0 && length < sizeof program &&
                 CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info);
  SetEnvironmentVariableA(kWorkerVariable, nullptr);
  CloseHandle(inRead);
  // The worker has its own copy; with this one left open, reading results would not fail when the
  // worker ends.
  CloseHandle(outWrite);
  bool fed = started && WriteAll(inWrite, input.data(), input.size());
  CloseHandle(inWrite);
  if (!started) {
    CloseHandle(outRead);
    return false;
  }
  CloseHandle(info.hThread);
  worker->process = info.hProcess;
  worker->results = outRead;
  return fed;
}

void RunInProcesses(size_t count, int workers, const std::string& input, const RunJob& run,
                    const ReportJob& report) {
  std::vector<Worker> started(static_cast<size_t>(workers));
  std::vector<HANDLE> channels;
  bool all = true;
  for (size_t k = 0; k < started.size() && all; k++) {
    all = StartWorker(k, started.size(), input, &started[k]);
    if (started[k].results != nullptr) channels.push_back(started[k].results);
  }
  // Reporting starts only after every worker is up, so the fallback below cannot report a job
  // twice.
  if (all) ReportInOrder(count, channels, report);
  for (Worker& worker : started) {
    if (worker.results != nullptr) CloseHandle(worker.results);
    if (worker.process == nullptr) continue;
    if (!all) TerminateProcess(worker.process, 1);
    WaitForSingleObject(worker.process, INFINITE);
    CloseHandle(worker.process);
  }
  if (!all) RunHere(count, run, report);  // no workers to be had: the batch runs here
}

#endif

}  // namespace

void RunJobs(size_t count, int workers, const std::string& workerInput, const RunJob& run,
             const ReportJob& report) {
  // Gives each worker at least one job: 3 jobs with 8 workers asked start 3. With no jobs this
  // becomes 0 and the plain loop does nothing.
  if (size_t(workers) > count) workers = int(count);
  if (workers <= 1) return RunHere(count, run, report);
#ifdef _WIN32
  RunInProcesses(count, workers, workerInput, run, report);
#else
  (void)workerInput;
  RunInProcesses(count, workers, run, report);
#endif
}

WorkerRole CurrentWorkerRole() {
  WorkerRole role;
  const char* value = getenv(kWorkerVariable);
  unsigned index = 0, count = 0;
  char end = 0;
  // The trailing %c catches extra text: "1/4" converts two fields and is accepted, "1/4x" converts
  // three and is refused. Requiring index < count also rules out "0/0", so an accepted role has a
  // nonzero count.
  if (value != nullptr && sscanf(value, "%u/%u%c", &index, &count, &end) == 2 && index < count) {
    role.index = index;
    role.count = count;
  }
  return role;
}

// Needs a role with a nonzero count, as that is the loop's step. The jobs must return their text
// in JobResult and not print it, since stray bytes on standard output would be read as part of a
// result.
void ServeJobs(const WorkerRole& role, size_t count, const RunJob& run) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
#else
  int out = 1;
#endif
  for (size_t i = role.index; i < count; i += role.count) {
    if (!SendResult(out, run(i))) break;
  }
}

int ProcessorCount() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
#else
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when the number is not available; one processor is assumed then.
  return count > 0 ? int(count) : 1;
#endif
}

}  // namespace rastra_cli
