/*
 * Tests emit_progress_throttled, which sends a "scan-progress" record through a sink only when
 * forced or when enough time has passed since the last send, and then moves the caller's last-send
 * time. A scripted clock hands out fixed readings and counts them, so each case also checks how
 * often the clock was read; a recording sink keeps every event name and record sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A time point that many nanoseconds after the steady clock's epoch, so readings and send times
// are plain offsets.
TimePoint at(std::chrono::nanoseconds since_start) { return TimePoint(since_start); }

// A clock that answers a fixed list of readings, one per call.
struct ScriptedClock {
  std::vector<TimePoint> readings;
  std::size_t used = 0;
  MonotonicClock clock() {
    return [this] {
      EXPECT_LT(used, readings.size()) << "the clock was read more often than expected";
      // Once the list runs out, the last reading repeats, so the test goes on past the failed
      // expectation.
      return used < readings.size() ? readings[used++] : readings.back();
    };
  }
};

struct SentEvents {
  std::vector<std::string> names;
  std::vector<ScanProgress> records;
  ScanEventSink sink() {
    return [this](ScanEvent event, const ScanProgress& p) {
      names.emplace_back(scan_event_name(event));
      records.push_back(p);
    };
  }
};

TEST(EmitProgressThrottled, IntervalRule) {
  struct Case {
    const char* name;
    TimePoint last_send;
    bool forced;
    std::vector<TimePoint> readings;
    bool sent;
    TimePoint last_send_after;
  };
  // The cases put the interval at 80 ms: 79,999,999 ns after the last send nothing goes, 80 ms
  // sends. A sent case lists two readings, the check and then the new last-send time.
  const std::vector<Case> cases = {
      {"just under the interval", at(1000ms), false, {at(1000ms + 79'999'999ns)}, false, at(1000ms)},
      {"exactly the interval; the new send time is read after the send",
       at(1000ms), false, {at(1080ms), at(1085ms)}, true, at(1085ms)},
      {"well past the interval", at(1000ms), false, {at(5000ms), at(5000ms)}, true, at(5000ms)},
      {"a reading earlier than the last send counts as no time passed",
       at(1000ms), false, {at(900ms)}, false, at(1000ms)},
      {"forced: sent at once, the clock read only after the send", at(1000ms), true, {at(1000ms)}, true, at(1000ms)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClock clock{c.readings};
    SentEvents events;
    ScanProgress record;
    record.scan_id = 3;
    record.files_scanned = 9;
    TimePoint last_send = c.last_send;
    emit_progress_throttled(events.sink(), clock.clock(), last_send, c.forced, record);
    // Each listed reading used and no more.
    EXPECT_EQ(clock.used, c.readings.size());
    EXPECT_EQ(last_send, c.last_send_after);
    if (c.sent) {
      ASSERT_EQ(events.names, std::vector<std::string>{"scan-progress"});
      EXPECT_EQ(events.records.front(), record);
    } else {
      EXPECT_TRUE(events.names.empty());
    }
  }
}

TEST(EmitProgressThrottled, AfterTheClockWentBackNothingIsSentUntilTheIntervalHasPassedSinceTheLastSend) {
  ScriptedClock clock{{at(900ms), at(1079ms), at(1080ms), at(1081ms), at(1100ms), at(1161ms), at(1162ms)}};
  SentEvents events;
  TimePoint last_send = at(1000ms);
  const MonotonicClock read = clock.clock();
  std::vector<bool> sent;
  for (int i = 0; i < 5; ++i) {
    const std::size_t before = events.names.size();
    emit_progress_throttled(events.sink(), read, last_send, false, ScanProgress{});
    sent.push_back(events.names.size() > before);
  }
  // Trace: 900 is before 1000, so no time passed; 1079 is 79 ms; 1080 sends and reads 1081 as the
  // last send; 1100 is 19 ms after it; 1161 is 80 ms, sends and reads 1162. That is seven readings
  // for five calls.
  EXPECT_EQ(sent, (std::vector<bool>{false, false, true, false, true}));
  EXPECT_EQ(last_send, at(1162ms));
  EXPECT_EQ(clock.used, clock.readings.size());
}

}  // namespace
}  // namespace tandrel
