// Runs a batch of independent jobs on worker processes. The libraries keep
// per-process state (the JPEG busy flag, the encoder settings), so parallel work
// takes processes, not threads. Results come back to the caller in job order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace rastra_cli {

struct JobResult {
  bool ok = false;
  std::string out;  // what the job prints on stdout
  std::string err;  // and on stderr
};

using RunJob = std::function<JobResult(size_t index)>;
using ReportJob = std::function<void(size_t index, const JobResult& result)>;
// What a job is about, for the line of a job no worker could finish (a file name).
using NameJob = std::function<std::string(size_t index)>;
// Removes what a worker stopped while making a job may have left (its temporary
// files); `process` is the worker's process id.
using CleanJob = std::function<void(size_t index, long process)>;

// Runs jobs 0..count-1 on `workers` processes (in this process when workers is 1
// or there is only one job) and calls `report` for each in job order. The jobs
// are handed out from one queue, a few at a time, to whichever worker is free.
// A worker that stops (killed, crashed) leaves its unfinished jobs to the
// others: a job it had started is run once more elsewhere, with a warning, and
// reported by name as not made if that worker stops too (the job itself may be
// what stops them). Natively the workers are forks of this process. Windows has
// no fork: a worker is this program started again with the same command line,
// RASTRA_WORKER=K/N/H in its environment (H the pipe its jobs come on) and
// `workerInput` on its standard input; it must plan the same jobs (the caller
// makes that so) and call ServeJobs. A stopped worker's scratch folders are
// removed, and `clean` is called for the job it was making.
void RunJobs(size_t count, int workers, const std::string& workerInput, const RunJob& run,
             const ReportJob& report, const NameJob& name = nullptr,
             const CleanJob& clean = nullptr);

// Which worker this process is, from RASTRA_WORKER; `count` 0 for none.
struct WorkerRole {
  size_t index = 0, count = 0;
  uintptr_t jobs = 0;  // Windows: the handle of the pipe the job numbers come on
};
WorkerRole CurrentWorkerRole();
// In a worker started by RunJobs: runs the jobs the parent hands it and sends the
// results back on standard output.
void ServeJobs(const WorkerRole& role, size_t count, const RunJob& run);

// The number of processors, for the default of -j.
int ProcessorCount();

}  // namespace rastra_cli
