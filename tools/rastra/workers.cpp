/*
 * Shares a batch of numbered jobs among worker processes and reports the results in job order,
 * whichever worker finishes first. The parent gives each worker two pipes, one taking job numbers
 * down and one bringing results back; a loop in RunInProcesses tops up the workers, waits for
 * results and passes them to a Dispatcher, which holds the queue, the retries and the results that
 * came too early. The worker's side is ServeQueue, which runs until its job pipe ends. On POSIX a
 * worker is a fork that enters ServeQueue directly; on Windows it is the same program started
 * again, which finds its role with CurrentWorkerRole and must call ServeJobs. When no worker can
 * be started, or one would do, RunHere runs the jobs in the calling process.
 */
#include "tools/rastra/workers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "include/rastra_status.h"
#include "tools/rastra/file_system.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rastra_cli {
namespace {

// Each job is reported before the next one runs, so job order needs no queue or waiting results
// here. A count of 0 reports nothing.
void RunHere(size_t count, const RunJob& run, const ReportJob& report) {
  for (size_t i = 0; i < count; i++) report(i, run(i));
}

// StartWorker sets this on Windows just before it creates a process and clears it just after;
// CurrentWorkerRole reads it back in the worker.
constexpr char kWorkerVariable[] = "RASTRA_WORKER";

#ifdef _WIN32

// A pipe may take fewer bytes than offered, so this repeats until all are written. A length of 0
// succeeds without touching data, which is how an empty text is sent.
bool WriteAll(HANDLE to, const void* data, size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    DWORD wrote = 0;
    // A write of 0 bytes counts as failure; otherwise the loop could go round forever without
    // advancing.
    if (!WriteFile(to, at, DWORD(length), &wrote, nullptr) || wrote == 0) return false;
    at += wrote;
    length -= wrote;
  }
  return true;
}

// Blocks until the full length has arrived. False means the other end closed or the read failed,
// possibly after part of the data was stored, so the buffer is not usable then.
bool ReadAll(HANDLE from, void* data, size_t length) {
  char* at = static_cast<char*>(data);
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(from, at, DWORD(length), &got, nullptr) || got == 0) return false;
    at += got;
    length -= got;
  }
  return true;
}

// The one type that differs between the platforms for the pipe code below, so SendResult,
// ReceiveResult and ServeQueue are written once.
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
    ssize_t got = read(fd, at, length);
    // 0 is the end of the pipe: every write end is closed. ServeQueue relies on this to stop, and
    // the parent to notice that a worker is gone.
    if (got <= 0) return false;
    at += got;
    length -= size_t(got);
  }
  return true;
}

typedef int Channel;

#endif

// A result on the pipe: the job's number, ok, the two lengths, then the two texts.
bool SendResult(Channel fd, size_t index, const JobResult& result) {
  // Four 32-bit words in the machine's own byte order, which suits two processes of the same
  // program. Job 3, ok, with out "ab" and err empty goes as 3, 1, 2, 0 and then the two bytes of
  // "ab". ReceiveResult must read the same layout.
  uint32_t head[4] = {uint32_t(index), result.ok ? 1u : 0u, uint32_t(result.out.size()),
                      uint32_t(result.err.size())};
  return WriteAll(fd, head, sizeof head) && WriteAll(fd, result.out.data(), result.out.size()) &&
         WriteAll(fd, result.err.data(), result.err.size());
}

// Reads one whole result and blocks until it is complete. On false, index and result may be partly
// filled, and the callers take the worker as stopped instead of using them.
bool ReceiveResult(Channel fd, size_t* index, JobResult* result) {
  uint32_t head[4];
  if (!ReadAll(fd, head, sizeof head)) return false;
  *index = head[0];
  result->ok = head[1] == 1;
  // The strings get their final size first, because the texts are read straight into their
  // storage.
  result->out.resize(head[2]);
  result->err.resize(head[3]);
  return ReadAll(fd, &result->out[0], head[2]) && ReadAll(fd, &result->err[0], head[3]);
}

// A worker's loop: job numbers in, results out, until the parent closes the queue.
void ServeQueue(Channel jobs, Channel results, size_t count, const RunJob& run) {
  uint32_t index;
  // A number at or past count ends the loop just as a closed pipe does, so the worker's count has
  // to be the same as the parent's.
  while (ReadAll(jobs, &index, sizeof index) && index < count) {
    // The job finishes and its result is sent before the next number is read, so results leave in
    // the order the numbers came. The parent counts on this when it takes the front of inFlight as
    // the job being made.
    if (!SendResult(results, index, run(index))) break;
  }
}

// Jobs handed to a worker and not yet answered; it works through them in order.
constexpr size_t kJobsInFlight = 2;

// The parent's side of a batch: the queue of jobs not yet handed out, the results
// waiting for the ones before them, and what to do when a worker stops.
class Dispatcher {
 public:
  Dispatcher(size_t count, const ReportJob& report, const NameJob& name, const CleanJob& clean)
      : attempts_(count, 0), report_(report), name_(name), clean_(clean), count_(count) {
    for (size_t i = 0; i < count; i++) queue_.push_back(i);
  }

  bool Finished() const { return next_ == count_; }
  // Takes the job out of the queue, so the caller must send it or return it with GiveBack; a job
  // dropped in between would keep Finished false. When the queue is empty, index is left
  // unchanged.
  bool NextJob(size_t* index) {
    if (queue_.empty()) return false;
    *index = queue_.front();
    queue_.pop_front();
    return true;
  }
  // A job that was never sent (the worker was gone): first in line again.
  void GiveBack(size_t index) { queue_.push_front(index); }

  // Stores a result and reports every job that is now due. With three jobs finishing in the order
  // 1, 0, 2, job 1 is held; job 0 then lets 0 and 1 be reported and next_ becomes 2; job 2 is
  // reported at once.
  void Done(size_t index, JobResult result) {
    if (index >= count_ || attempts_[index] < 0) return;  // not a job, or one already done
    auto warning = warnings_.find(index);
    // The warning from an earlier stop travels with the job's own error text, so it appears in job
    // order and not at the moment the worker stopped.
    if (warning != warnings_.end()) result.err = warning->second + result.err;
    attempts_[index] = -1;
    ready_[index] = std::move(result);
    // The map is sorted by job number, so its first entry is the only one that can be next_. A gap
    // there ends the loop until the missing job is done.
    while (!ready_.empty() && ready_.begin()->first == next_) {
      report_(next_, ready_.begin()->second);
      ready_.erase(ready_.begin());
      next_++;
    }
  }

  // A worker stopped with these jobs unanswered, the first of them started.
  // That one is run again elsewhere, once: if it stops a second worker, it may
  // be what stops them, and it is reported by name instead. The others were
  // never started and simply go back in line.
  void WorkerStopped(const std::deque<size_t>& unfinished, const std::string& how, long process) {
    // Both callers have waited for the process to end before this runs, as HowItStopped is
    // evaluated for the call.
    RemoveScratchFoldersOf(process);
    // Goes backwards so that pushing to the front keeps the order, and stops before element 0, the
    // started job. With 4 and 5 unfinished and 6, 7 queued, the queue becomes 5, 6, 7, and a retry
    // of 4 goes in front of that.
    for (size_t k = unfinished.size(); k-- > 1;) queue_.push_front(unfinished[k]);
    if (unfinished.empty()) return;
    size_t started = unfinished.front();
    if (clean_) clean_(started, process);
    // The first stop makes this 1 and the job is queued again; the second makes it 2 and the job
    // is given up. Done then puts the first stop's warning before the failure line, so both are
    // shown.
    if (++attempts_[started] >= 2) {
      JobResult failed;
      failed.err = "rastra: " + Name(started) +
                   ": not made: a second worker process stopped while making it (" + how + ") (" +
                   std::to_string(RASTRA_NO_IMAGE) + ")\n";
      Done(started, failed);
      return;
    }
    warnings_[started] = "rastra: warning: a worker process stopped (" + how + ") while making " +
                         Name(started) + "; another makes it again\n";
    queue_.push_front(started);
  }

  // No worker is left: every job not done is reported by name.
  void FailRemaining() {
    std::deque<size_t> left;
    // Empties the queue, so none of these jobs can be handed out again.
    left.swap(queue_);
    for (size_t index : left) {
      warnings_.erase(index);  // it is not made again after all
      JobResult failed;
      failed.err = "rastra: " + Name(index) + ": not made: every worker process stopped (" +
                   std::to_string(RASTRA_NO_IMAGE) + ")\n";
      Done(index, failed);
    }
  }

 private:
  // Without a name function, jobs are counted from 1 for the reader: job 0 is called "job 1".
  std::string Name(size_t index) const {
    return name_ ? name_(index) : "job " + std::to_string(index + 1);
  }

  std::deque<size_t> queue_;
  // Until a job is done, this is how many workers stopped while making it. Jobs that merely waited
  // in a stopped worker's pipe are not counted.
  std::vector<int> attempts_;  // -1 once done
  // Results that came before their turn; between calls every key is above next_.
  std::map<size_t, JobResult> ready_;
  std::map<size_t, std::string> warnings_;
  // These three are references, so the functions passed in must outlive the Dispatcher.
  const ReportJob& report_;
  const NameJob& name_;
  const CleanJob& clean_;
  // next_ is the lowest job not yet reported; all those below it have been.
  size_t count_, next_ = 0;
};

#ifndef _WIN32

struct Worker {
  // A worker can be alive with jobs at -1: it takes no more jobs, but its results pipe is still
  // read until that ends.
  pid_t pid = -1;
  int jobs = -1, results = -1;  // the parent's ends
  std::deque<size_t> inFlight;
  bool alive = false;
};

// Blocks until the process ends and also reaps it, so it may be called once per worker. The
// closing loop of RunInProcesses skips workers that went through here.
std::string HowItStopped(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "lost";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "stopped";
}

// Starts up to `workers` forks and settles for fewer if a pipe or fork fails; false means there is
// not even one. The children never return from here.
bool StartWorkers(int workers, size_t count, const RunJob& run, std::vector<Worker>* pool) {
  for (int k = 0; k < workers; k++) {
    int jobs[2], results[2];
    if (pipe(jobs) != 0) break;
    if (pipe(results) != 0) {
      close(jobs[0]);
      close(jobs[1]);
      break;
    }
    pid_t child = fork();
    if (child == 0) {
      close(jobs[1]);
      close(results[0]);
      // The fork inherited the parent's ends of the earlier workers' pipes. If this child kept a
      // job pipe's write end open, that earlier worker would not see its queue end when the parent
      // closes it, and the parent's final wait could hang.
      for (const Worker& other : *pool) {
        close(other.jobs);
        close(other.results);
      }
      ServeQueue(jobs[0], results[1], count, run);
      // _exit skips the exit handlers and stdio flushing inherited from the parent, which has its
      // own to do.
      _exit(0);
    }
    // The child's ends must not stay open in the parent: as long as the parent held a write end of
    // the results pipe, a dead worker would never show as the end of that pipe.
    close(jobs[0]);
    close(results[1]);
    if (child < 0) {
      close(jobs[1]);
      close(results[0]);
      break;
    }
    Worker worker;
    worker.pid = child;
    worker.jobs = jobs[1];
    worker.results = results[0];
    worker.alive = true;
    pool->push_back(worker);
  }
  return !pool->empty();
}

void RunInProcesses(size_t count, int workers, const RunJob& run, const ReportJob& report,
                    const NameJob& name, const CleanJob& clean) {
  fflush(nullptr);  // nothing buffered before the fork may be printed twice
  std::vector<Worker> pool;
  if (!StartWorkers(workers, count, run, &pool)) return RunHere(count, run, report);
  // A worker gone while a job is sent to it must not stop the parent.
  void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
  Dispatcher dispatcher(count, report, name, clean);
  while (!dispatcher.Finished()) {
    std::vector<pollfd> waits;
    std::vector<Worker*> waiting;
    for (Worker& worker : pool) {
      size_t index;
      // NextJob comes last in the condition because it removes a job from the queue; the checks
      // before it make sure there is a worker to take it.
      while (worker.alive && worker.jobs >= 0 && worker.inFlight.size() < kJobsInFlight &&
             dispatcher.NextJob(&index)) {
        uint32_t number = uint32_t(index);
        if (!WriteAll(worker.jobs, &number, sizeof number)) {
          dispatcher.GiveBack(index);
          close(worker.jobs);  // its results pipe tells the rest
          worker.jobs = -1;
          break;
        }
        worker.inFlight.push_back(index);
      }
      if (worker.alive) {
        waits.push_back({worker.results, POLLIN, 0});
        // waiting[k] belongs to waits[k]. The pointers stay valid because the pool no longer
        // grows.
        waiting.push_back(&worker);
      }
    }
    if (waits.empty()) {
      dispatcher.FailRemaining();
      break;
    }
    if (poll(waits.data(), nfds_t(waits.size()), -1) < 0) continue;  // EINTR
    for (size_t k = 0; k < waits.size(); k++) {
      // A worker's exit shows here too, since poll reports a hang-up without being asked. Results
      // it wrote before stopping are still in the pipe and are received first, one per round; only
      // then does the read fail.
      if (waits[k].revents == 0) continue;
      Worker& worker = *waiting[k];
      size_t index = 0;
      JobResult result;
      if (ReceiveResult(worker.results, &index, &result)) {
        if (!worker.inFlight.empty() && worker.inFlight.front() == index)
          worker.inFlight.pop_front();
        dispatcher.Done(index, std::move(result));
        continue;
      }
      // Both pipes are closed before HowItStopped waits, so a process that is still running meets
      // the end of its queue and does not leave the parent waiting on an idle worker.
      close(worker.results);
      if (worker.jobs >= 0) close(worker.jobs);
      worker.jobs = worker.results = -1;
      worker.alive = false;
      dispatcher.WorkerStopped(worker.inFlight, HowItStopped(worker.pid), long(worker.pid));
      worker.inFlight.clear();
    }
  }
  for (Worker& worker : pool) {
    if (!worker.alive) continue;
    if (worker.jobs >= 0) close(worker.jobs);  // the end of the queue: it exits
    close(worker.results);
    waitpid(worker.pid, nullptr, 0);
  }
  signal(SIGPIPE, oldPipe);
}

#else

// A worker: this program again, with the same command line and its role in the
// environment; `input` goes to its standard input, job numbers down a pipe of
// their own, its results come back on a third.
struct Worker {
  // Stays open after the worker has stopped, for its exit code and process id; the last loop of
  // RunInProcesses closes it.
  HANDLE process = nullptr;
  HANDLE jobs = nullptr, results = nullptr;  // the parent's ends
  std::deque<size_t> inFlight;
  bool alive = false;
};

// On false there are two cases: the process never started and the worker is untouched, or it
// started but did not take all its input, and the worker holds handles that the caller must close
// after ending it.
bool StartWorker(size_t index, size_t count, const std::string& input, Worker* worker) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, jobsRead, jobsWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return false;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return false;
  }
  if (!CreatePipe(&jobsRead, &jobsWrite, &inherit, 0)) {
    for (HANDLE h : {inRead, inWrite, outRead, outWrite}) CloseHandle(h);
    return false;
  }
  // The pipes were created inheritable for the child's sake; the parent's ends are taken out
  // again. A worker holding the write end of its own input or job pipe would never see it end.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(jobsWrite, HANDLE_FLAG_INHERIT, 0);
  wchar_t program[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // For example "1/4/532": worker 1 of 4, with its job pipe at handle 532. An inherited handle has
  // the same value in the child, so the number can be used there as it is.
  std::string role = std::to_string(index) + "/" + std::to_string(count) + "/" +
                     std::to_string(uintptr_t(jobsRead));
  SetEnvironmentVariableA(kWorkerVariable, role.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  // The wide command line: the ANSI one would have lost the names' characters.
  std::wstring commandLine = GetCommandLineW();
  // A length of MAX_PATH means the program's path was cut off, so it is not used.
  bool started = length > 0 && length < MAX_PATH &&
                 CreateProcessW(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info);
  // Cleared whether or not the start worked, so that a process started later does not take itself
  // for a worker.
  SetEnvironmentVariableA(kWorkerVariable, nullptr);
  // Closed before the input is written: with inRead still open here, writing to a worker that had
  // died could block forever instead of failing.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(jobsRead);
  bool fed = started && WriteAll(inWrite, input.data(), input.size());
  // Gives the worker the end of its standard input.
  CloseHandle(inWrite);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(jobsWrite);
    return false;
  }
  CloseHandle(info.hThread);
  worker->process = info.hProcess;
  worker->results = outRead;
  worker->jobs = jobsWrite;
  worker->alive = true;
  return fed;
}

std::string HowItStopped(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return "lost";
  return "exited with status " + std::to_string(code);
}

void RunInProcesses(size_t count, int workers, const std::string& input, const RunJob& run,
                    const ReportJob& report, const NameJob& name, const CleanJob& clean) {
  std::vector<Worker> pool(static_cast<size_t>(workers));
  bool all = true;
  // Unlike the POSIX side, one failed start gives up the whole pool: those already started are
  // ended and the batch runs in this process.
  for (size_t k = 0; k < pool.size() && all; k++)
    all = StartWorker(k, pool.size(), input, &pool[k]);
  if (!all) {  // no workers to be had: the batch runs here
    for (Worker& worker : pool) {
      if (worker.process == nullptr) continue;
      CloseHandle(worker.jobs);
      CloseHandle(worker.results);
      TerminateProcess(worker.process, 1);
      WaitForSingleObject(worker.process, INFINITE);
      CloseHandle(worker.process);
    }
    return RunHere(count, run, report);
  }
  Dispatcher dispatcher(count, report, name, clean);
  while (!dispatcher.Finished()) {
    bool anyAlive = false, progress = false;
    for (Worker& worker : pool) {
      size_t index;
      while (worker.alive && worker.jobs != nullptr && worker.inFlight.size() < kJobsInFlight &&
             dispatcher.NextJob(&index)) {
        uint32_t number = uint32_t(index);
        if (!WriteAll(worker.jobs, &number, sizeof number)) {
          dispatcher.GiveBack(index);
          CloseHandle(worker.jobs);
          worker.jobs = nullptr;
          break;
        }
        worker.inFlight.push_back(index);
      }
      if (!worker.alive) continue;
      anyAlive = true;
      DWORD waiting = 0;
      // Looks without blocking, as a read on one quiet worker would hold up the others. Failure
      // means the pipe is broken and is handled below as a stopped worker; success with 0 bytes
      // means nothing has arrived yet.
      bool open = PeekNamedPipe(worker.results, nullptr, 0, nullptr, &waiting, nullptr) != 0;
      if (open && waiting == 0) continue;
      progress = true;
      size_t done = 0;
      JobResult result;
      if (open && ReceiveResult(worker.results, &done, &result)) {
        if (!worker.inFlight.empty() && worker.inFlight.front() == done)
          worker.inFlight.pop_front();
        dispatcher.Done(done, std::move(result));
        continue;
      }
      CloseHandle(worker.results);
      if (worker.jobs != nullptr) CloseHandle(worker.jobs);
      worker.jobs = worker.results = nullptr;
      worker.alive = false;
      dispatcher.WorkerStopped(worker.inFlight, HowItStopped(worker.process),
                               long(GetProcessId(worker.process)));
      worker.inFlight.clear();
    }
    if (!anyAlive) {
      dispatcher.FailRemaining();
      break;
    }
    // Sleeps only after a round in which no worker had a result or had stopped, so the polling
    // does not take up a processor.
    if (!progress) Sleep(1);
  }
  for (Worker& worker : pool) {
    if (worker.jobs != nullptr) CloseHandle(worker.jobs);  // the end of the queue: it exits
    if (worker.results != nullptr) CloseHandle(worker.results);
    // Covers workers that stopped earlier as well: their pipes are already null, but the process
    // handle is still to be closed.
    WaitForSingleObject(worker.process, INFINITE);
    CloseHandle(worker.process);
  }
}

#endif

}  // namespace

void RunJobs(size_t count, int workers, const std::string& workerInput, const RunJob& run,
             const ReportJob& report, const NameJob& name, const CleanJob& clean) {
  // More workers than jobs would leave some idle: 8 workers for 3 jobs become 3. An empty batch
  // gives 0 and goes to RunHere, which then does nothing.
  if (size_t(workers) > count) workers = int(count);
  if (workers <= 1) return RunHere(count, run, report);
#ifdef _WIN32
  RunInProcesses(count, workers, workerInput, run, report, name, clean);
#else
  (void)workerInput;
  RunInProcesses(count, workers, run, report, name, clean);
#endif
}

WorkerRole CurrentWorkerRole() {
  WorkerRole role;
  const char* value = getenv(kWorkerVariable);
  unsigned index = 0, count = 0;
  unsigned long long jobs = 0;
  char end = 0;
  // The %c catches anything after the third number: "1/4/532" fills three fields and is accepted,
  // "1/4/532x" fills four and is not. "4/4/532" fails because the index must be below the count.
  // Whatever is rejected leaves count at 0, meaning no worker.
  if (value != nullptr && sscanf(value, "%u/%u/%llu%c", &index, &count, &jobs, &end) == 3 &&
      index < count) {
    role.index = index;
    role.count = count;
    role.jobs = uintptr_t(jobs);
  }
  return role;
}

// On Windows, standard output is the results pipe and SendResult writes to its handle directly. A
// job's text must therefore come back in its JobResult; printed to stdout, it would land among the
// results and be read as part of them.
void ServeJobs(const WorkerRole& role, size_t count, const RunJob& run) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  fflush(stdout);
  ServeQueue(reinterpret_cast<HANDLE>(role.jobs), GetStdHandle(STD_OUTPUT_HANDLE), count, run);
#else
  (void)role;
  (void)count;
  (void)run;  // natively the workers are forks, which never get here
#endif
}

int ProcessorCount() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
#else
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when the number is not known, and that counts as one processor.
  return count > 0 ? int(count) : 1;
#endif
}

}  // namespace rastra_cli
