#include "utils/telemetryutil/phase_latency_recorder.h"

#include <map>
#include <string>

#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::telemetryutil {
namespace {

using Map = std::map<std::string, std::string>;

class Recorder : public EventRecorder {
 public:
  explicit Recorder(Error fail = nullptr) : fail_(std::move(fail)) {}
  Error RecordEvent(const Context&, const std::string& name, const Map& data) override {
    absl::MutexLock l(&mu_);
    events_.emplace_back(name, data);
    return fail_;
  }
  std::pair<std::string, Map> Next() {
    absl::MutexLock l(&mu_);
    mu_.Await(absl::Condition(
        +[](std::vector<std::pair<std::string, Map>>* v) { return !v->empty(); }, &events_));
    auto e = events_.front();
    events_.erase(events_.begin());
    return e;
  }

 private:
  Error fail_;
  absl::Mutex mu_;
  std::vector<std::pair<std::string, Map>> events_ ABSL_GUARDED_BY(mu_);
};

TEST(PhaseLatencyRecorderTest, AbsentRecorderDoesNothing) {
  PhaseLatencyRecorder r;
  EXPECT_FALSE(r.present());
  r.Mark("a");
  r.SetDimension("d", "v");
  r.SetCount("c", 1);
  r.AddCount("c", 1);
  r.AddDuration("c", absl::Seconds(1));
  auto done = r.StartSubphase("s");
  done();
  auto rec = std::make_shared<Recorder>();
  r.Emit(Context::Background(), rec, "ev", {});
  NewPhaseLatencyRecorder().Emit(Context::Background(), nullptr, "ev", {});
}

TEST(PhaseLatencyRecorderTest, PhasesDimensionsAndOverrides) {
  FakeClock clock;
  PhaseLatencyRecorder r = NewPhaseLatencyRecorderWithClock(clock);
  clock.Advance(absl::Microseconds(10999));
  r.Mark("setup");  // 10.999 ms rounds down
  auto sub = r.StartSubphase("io");
  clock.Advance(absl::Milliseconds(30));
  sub();
  sub = r.StartSubphase("io");
  clock.Advance(absl::Milliseconds(40));
  sub();
  r.Mark("work");
  r.Mark("setup");  // overwrites the first mark
  r.SetDimension("mode", "fast");
  r.SetDimension("count", "not a number");
  r.AddCount("count", 5);
  r.AddCount("count", 2);
  r.SetDimension("work", "dimension loses to the phase");
  r.SetCount("n", -3);

  auto rec = std::make_shared<Recorder>();
  r.Emit(Context::Background(), rec, "ev", {{"extra", "1"}, {"mode", "extra wins"}});
  auto [name, data] = rec->Next();
  EXPECT_EQ(name, "ev");
  EXPECT_EQ(data, (Map{{"setup", "0"},
                       {"work", "70"},
                       {"io", "70"},
                       {"count", "7"},
                       {"n", "-3"},
                       {"mode", "extra wins"},
                       {"extra", "1"},
                       {"total_latency_ms", "80"}}));

  r.Emit(Context::Background(), rec, "ev", {{"total_latency_ms", "1"}});
  EXPECT_EQ(rec->Next().second.at("total_latency_ms"), "1");
}

TEST(PhaseLatencyRecorderTest, FailingRecorderDoesNotAffectTheCaller) {
  auto rec = std::make_shared<Recorder>(New("upload failed"));
  NewPhaseLatencyRecorder().Emit(Context::Background(), rec, "ev", {});
  EXPECT_EQ(rec->Next().first, "ev");
}

}  // namespace
}  // namespace hov::telemetryutil
