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
// or there is only one job, or where the platform starts no worker processes) and
// calls `report` for each in order. A worker that dies fails its jobs.
void RunJobs(size_t count, int workers, const RunJob& run, const ReportJob& report);

// The number of processors, for the default of -j.
int ProcessorCount();

}  // namespace rastra_cli
