// The deadline sleep of pauses on Linux (and other POSIX systems, without the Linux tuning).
//
// Time is CLOCK_MONOTONIC; the sleep is clock_nanosleep on an absolute deadline of that clock,
// so a late start of the sleep or a signal never stretches or shortens the pause.
//
// The first sleep of a thread tunes that thread, each step silently skipped where refused:
// - timer slack of 1 ns (PR_SET_TIMERSLACK): the kernel otherwise may fire a sleeping thread's
//   timer up to 50 us late to batch wake-ups;
// - SCHED_FIFO at priority 1 when RLIMIT_RTPRIO grants it to this user; otherwise a lower nice
//   value (down to -10) when RLIMIT_NICE grants it. The limits are checked first, so a process
//   with privileges (root) does not take a real-time class nobody granted it;
// - a short time slice of 0.1 ms (sched_attr::sched_runtime, Linux 6.12 and later) in the normal
//   class: a thread asking for short slices may preempt a busy one at once when it wakes,
//   instead of waiting for that one's slice to end. It is a latency hint, not more processor
//   share, and needs no privilege; older kernels ignore it.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/time/pacing.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vantor::platform {
namespace {

#ifdef __linux__
// The first version of the kernel's sched_attr (48 bytes), which every kernel since 3.14 takes.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

bool TryRealTime() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1) return false;
  sched_param param{};
  param.sched_priority = 1;
  return sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

void TryLowerNice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // RLIMIT_NICE allows nice values down to 20 - limit.
  const long floor = std::max(20L - static_cast<long>(limit.rlim_cur), -10L);
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0 || floor >= current) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), static_cast<int>(floor));
}

void TryShortSlice() {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.policy != SCHED_OTHER) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = 100'000;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

void TuneThread() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (TryRealTime()) return;
  TryLowerNice();
  TryShortSlice();
}
#else
void TuneThread() {}
#endif

class PosixTimeSource final : public TimeSource {
 public:
  std::uint64_t NowNs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
  }

  void SleepUntilNs(std::uint64_t deadline_ns) override {
    thread_local bool tuned = false;
    if (!tuned) {
      tuned = true;
      TuneThread();
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000u);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000u);
    // An interruption by a signal just returns early; the caller sleeps again if need be.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
};

}  // namespace

TimeSource& SystemTimeSource() {
  static PosixTimeSource source;
  return source;
}

}  // namespace vantor::platform
