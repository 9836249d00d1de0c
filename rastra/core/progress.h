// Progress notification. RastraSetProcess arms a target (window and identifier);
// the next operation that reports progress sends WM_COMMAND (identifier, percent)
// at its start (0), whenever the percent has risen by at least 5 since the last
// message, and at its end (100), after which the target is disarmed. Arming is
// therefore one-shot, and an operation that fails before its end leaves it armed.
#pragma once

#include "platform/win32.h"

namespace rastra {

class Progress {
 public:
  // Sends the start message (0) when the target is armed.
  Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Offers a percent; it is sent only after a rise of at least 5.
  void Step(int percent);
  // Offers row `index` of `count` in a single pass: index x 100 / count.
  void StepRow(int index, int count) { Step(RowPercent(index, count, 0, 100)); }
  // Sends 100 and disarms the target.
  void End();

  // The percent of unit `index` of `count` in a pass that covers base..base+span.
  // 64-bit intermediates, so tall images cannot overflow the product.
  static int RowPercent(int index, int count, int base, int span) {
    return base + (int)((long long)index * span / count);
  }

 private:
  void Send(int percent);
  bool armed_;
  int last_ = 0;
};

// One pass over `count` rows with progress: the start, a step of k x 100 / count
// before row k, `row(k)`, and the end. The row function is a template argument, so
// it is inlined into the loop.
template <class RowFunction>
void WalkRows(int count, RowFunction row) {
  Progress progress;
  for (int k = 0; k < count; k++) {
    progress.StepRow(k, count);
    row(k);
  }
  progress.End();
}

// Records the module instance handle when the library is attached.
void SetModuleInstance(HINSTANCE instance);

}  // namespace rastra
