// Runs a batch of independent jobs on worker processes. The libraries keep
// per-process state (the JPEG busy flag, the encoder settings), so parallel work
// takes processes, not threads. Results come back to the caller in job order.
#pragma once

#include <stddef.h>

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

// Runs jobs 0..count-1 on `workers` processes (in this process when workers is 1
// or there is only one job) and calls `report` for each in order. A worker that
// dies fails its jobs. Natively the workers are forks of this process. Windows
// has no fork: a worker is this program started again with the same command line,
// RASTRA_WORKER=K/N in its environment and `workerInput` on its standard input;
// it must plan the same jobs (the caller makes that so) and call ServeJobs.
void RunJobs(size_t count, int workers, const std::string& workerInput, const RunJob& run,
             const ReportJob& report);

// Which worker this process is, from RASTRA_WORKER ("K/N"); `count` 0 for none.
struct WorkerRole {
  size_t index = 0, count = 0;
};
WorkerRole CurrentWorkerRole();
// In a worker started by RunJobs: runs its share of the jobs and hands the results
// to the parent on standard output.
void ServeJobs(const WorkerRole& role, size_t count, const RunJob& run);

// The number of processors, for the default of -j.
int ProcessorCount();

}  // namespace rastra_cli
