// The scan's progress record: its texts, its JSON form and the throttled sending.
#include "tandrel/json_writer.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {

std::string_view scan_phase_text(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::walking: return "walking";
    case ScanPhase::hashing: return "hashing";
    case ScanPhase::summarizing: return "summarizing";
    case ScanPhase::done: return "done";
    case ScanPhase::failed: return "failed";
  }
  return "failed";
}

std::string scan_progress_json(const ScanProgress& progress) {
  JsonWriter out;
  out.begin_object();
  write_scan_id_field(out, progress.scan_id);
  out.field("phase", scan_phase_text(progress.phase))
      .field("filesScanned", progress.files_scanned)
      .field("filesHashed", progress.files_hashed)
      .field("filesSkipped", progress.files_skipped)
      .field("bytesScanned", progress.bytes_scanned)
      .field("extraCopies", progress.extra_copies)
      .field("reclaimableBytes", progress.reclaimable_bytes)
      .field("currentPath", std::string_view(progress.current_path))
      .field("error", progress.error)
      .end_object();
  return std::move(out).text();
}

void emit_scan_event(const ScanEventSink& sink, std::string_view name, const ScanProgress& progress) {
  if (sink) sink(name, progress);
}

void emit_progress_throttled(const ScanEventSink& sink, const MonotonicClock& clock,
                             std::chrono::steady_clock::time_point& last_send, bool forced,
                             const ScanProgress& progress) {
  // A reading earlier than the last send gives a negative span: no time passed.
  if (!forced && clock() - last_send < PROGRESS_INTERVAL) return;
  emit_scan_event(sink, SCAN_PROGRESS_EVENT, progress);
  last_send = clock();
}

}  // namespace tandrel
