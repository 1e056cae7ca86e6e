/*
 * Draws the queued commands band by band, on the calling thread alone or together with a pool of
 * helpers that threadsFor starts at the first frame big enough. Both paths of drawJobs end in
 * drawBand, which finds what later quads hide, clears what stays bare and executes the remaining
 * commands in queue order. Threads read jobs_ and commands_ without a lock, so both must stay
 * unchanged until drawJobs returns, and jobs must not share canvas pixels. Each thread works in
 * its own Scratch, the caller in scratch_[0].
 */
#include "engine/log.h"
#include "software/raster_command.h"
#include "software/software_renderer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace engine {

using pixels::Pixel;

class SoftwareRenderer::Workers {
public:
  Workers(SoftwareRenderer& owner, int helpers) : owner_(owner) {
    for (int i = 0; i < helpers; ++i)
      threads_.emplace_back([this, i] { loop(static_cast<std::size_t>(i) + 1); });
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      // Set under the mutex, or a helper between testing its condition and falling asleep could
      // miss the wake-up and the join would never end.
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  [[nodiscard]] int helpers() const { return static_cast<int>(threads_.size()); }

  /// Shares the owner's jobs out among the helpers and the calling thread; returns when all
  /// are drawn.
  void run() {
    {
      const std::lock_guard lock(mutex_);
      jobCount_ = static_cast<int>(owner_.jobs_.size());
      next_.store(0);
      // Each helper checks out of every frame, even one that wakes too late to get a job. Hence
      // run cannot return, and the next frame cannot reset next_, while a helper is still drawing.
      busy_ = static_cast<int>(threads_.size());
      ++job_;
    }
    wake_.notify_all();
    drawBands(owner_.scratch_[0]);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }

private:
  void drawBands(Scratch& scratch) {
    // Each index goes to one thread, and a quick thread simply takes more. With 3 jobs, whoever
    // draws index 3 or higher stops.
    for (int job = next_.fetch_add(1); job < jobCount_; job = next_.fetch_add(1))
      owner_.drawBand(owner_.jobs_[static_cast<std::size_t>(job)], scratch);
  }

  void loop(std::size_t index) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || job_ != seen; });
        if (stop_) return;
        seen = job_;
      }
      drawBands(owner_.scratch_[index]);
      {
        const std::lock_guard lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
      }
    }
  }

  SoftwareRenderer& owner_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  /// Counts frames handed out, so a helper woken twice draws each once.
  std::uint64_t job_ = 0;
  int jobCount_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;
  bool stop_ = false;
};

// Here, where the helpers' class is whole: destroying the renderer joins them.
SoftwareRenderer::SoftwareRenderer() = default;
SoftwareRenderer::~SoftwareRenderer() = default;

int SoftwareRenderer::threadsFor(long pixels, int jobCount) {
  if (jobCount < 2 || pixels < kThreadedPixels) return 1;
  if (!workersTried_) {
    // Set before the attempt, so a failed start is not repeated every frame.
    workersTried_ = true;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // The calling thread draws too: 4 cores give 3 helpers if kMaxThreads allows. An unknown core
    // count is reported as 0, which gives -1 and no pool.
    const int helpers = std::min(kMaxThreads, cores) - 1;
    if (helpers > 0) {
      try {
        workers_ = std::make_unique<Workers>(*this, helpers);
      } catch (const std::system_error& error) {
        log("SoftwareRenderer: no helper threads (%s); rasterising on one", error.what());
      }
    }
  }
  return workers_ ? workers_->helpers() + 1 : 1;
}

void SoftwareRenderer::drawJobs(int threads) {
  if (threads > 1) {
    // Needs the pool to exist, as it does whenever threadsFor has answered more than 1.
    workers_->run();
  } else {
    for (const Job& job : jobs_)
      drawBand(job, scratch_[0]);
  }
}

void SoftwareRenderer::drawBand(const Job& job, Scratch& scratch) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const int begin = job.begin;
  const int end = job.end;
  const int left = job.left;
  const int right = job.right;
  scratch.bandBegin = begin;
  scratch.left = left;
  scratch.right = right;
  scratch.canvas = job.canvas;
  // Start at the last quad that hides the whole band: what lies under it cannot show. Of
  // the quads after it, the one hiding the most leaves its opaque pixels out of those
  // before it.
  std::size_t first = job.firstCommand;
  // Without a clear request the canvas keeps its pixels, which counts as covered.
  bool covered = !job.clear;
  std::size_t occluder = kNone;
  long mostHidden = 0;
  for (std::size_t i = job.firstCommand; i < job.endCommand; ++i) {
    const Command& command = commands_[i];
    if (command.covers(begin, end, left, right)) {
      first = i;
      covered = true;
      // An occluder found so far lies under this quad and will not be drawn, so the search starts
      // afresh.
      occluder = kNone;
      mostHidden = 0;
      continue;
    }
    if (!command.mayHide()) continue;
    // Overlap of the quad's box with the band: rows 40 to 100 in a band of 0 to 64 share 24 rows,
    // times the shared columns. For a textured box this is an upper estimate, as its opaque runs
    // may fill less.
    const long area =
        static_cast<long>(
            std::max(0, std::min(end, command.rows.end) - std::max(begin, command.rows.begin))) *
        std::max(0, std::min(right, command.columns.end) - std::max(left, command.columns.begin));
    if (area > mostHidden) {
      mostHidden = area;
      occluder = i;
    }
  }
  if (occluder != kNone) {
    for (int y = begin; y < end; ++y)
      scratch.hidden[static_cast<std::size_t>(y - begin)] = hiddenBy(commands_[occluder], y);
  }
  if (!covered) {
    const Pixel clear = pixels::pack(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    Pixel* const pixels = job.canvas;
    for (int y = begin; y < end; ++y) {
      Pixel* row = pixels + static_cast<std::size_t>(y) * width_;
      auto [h0, h1] =
          occluder != kNone ? scratch.hidden[static_cast<std::size_t>(y - begin)] : std::pair{0, 0};
      h0 = std::clamp(h0, left, right);
      h1 = std::clamp(h1, left, right);
      // An empty span moves to the right edge, so the first fill clears the whole row and the
      // second nothing. In columns 0 to 100, a span of 20 to 60 clears 0 to 20 and 60 to 100.
      if (h0 >= h1) h0 = h1 = right;
      std::fill(row + left, row + h0, clear);
      std::fill(row + h1, row + right, clear);
    }
  }
  // Only quads before the occluder skip its hidden pixels; the occluder itself and those after it
  // lie on top and draw in full.
  for (std::size_t i = first; i < job.endCommand; ++i)
    execute(commands_[i], begin, end, occluder != kNone && i < occluder, scratch);
}

} // namespace engine
