// The sending of the scan's progress record, throttled.
#include "tandrel/scan.hpp"

namespace tandrel {

void emit_scan_event(const ScanEventSink& sink, ScanEvent event, const ScanProgress& progress) {
  if (sink) sink(event, progress);
}

void emit_progress_throttled(const ScanEventSink& sink, const MonotonicClock& clock,
                             std::chrono::steady_clock::time_point& last_send, bool forced,
                             const ScanProgress& progress) {
  // A reading earlier than the last send gives a negative span: no time passed.
  if (!forced && clock() - last_send < PROGRESS_INTERVAL) return;
  emit_scan_event(sink, ScanEvent::progress, progress);
  last_send = clock();
}

}  // namespace tandrel
