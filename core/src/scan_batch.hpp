// The scan's writes in batches. A transaction is committed once it is BatchLimits::age old (an
// interrupted scan loses at most that much work, and another connection's write waits at most
// about that long), once the pages it changed no longer fit the connection's page cache (so the
// write-ahead log grows by at most about the cache per transaction), and at every end of the
// scan. Per-row commits would write the same pages to disk again for every file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tandrel/errors.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

struct BatchLimits {
  // Row writes per transaction at most; the pages bound a transaction unless a test wants it
  // smaller.
  std::size_t rows = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds age{1000};
  // When the batch began and how old it is; steady_clock unless a test gives its own (the scan
  // waits for the walk and for hashes until due() by steady_clock).
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
};

// What a file row statement did while the batch goes on: its rows went in, the first as
// `first_id` and the others after it, or SQLite refused them, and only them, with `refusal`.
struct RowsWritten {
  std::int64_t first_id = 0;
  std::optional<CoreError> refusal;
};

class WriteBatch {
 public:
  WriteBatch(ScanStatements& statements, BatchLimits limits);

  // One file row. A failure that ended the whole transaction, taking the batch's earlier rows
  // with it, is the error.
  Result<RowsWritten> insert_file_row(std::int64_t scan_id, std::string_view path, std::int64_t size,
                                      const std::optional<std::string>& volume_key,
                                      const std::optional<std::string>& file_index, std::int64_t mtime_secs,
                                      const std::optional<std::string>& blake3_hex = std::nullopt);
  // As insert_file_row for rows written with one statement (ScanStatements::insert_file_rows).
  Result<RowsWritten> insert_file_rows(std::int64_t scan_id, std::span<const FileRowValues> rows);
  // The scan ends on any failure of these; what the batch held before stays for commit().
  Result<void> insert_scan_error(std::int64_t scan_id, std::string_view path, std::string_view message);
  Result<void> set_file_hash(std::int64_t file_id, std::string_view blake3_hex);

  // Commits the open batch once it is old enough; called while the scan does other work.
  Result<void> commit_if_due();
  // Commits the open batch, if any; when that fails, the batch is rolled back.
  Result<void> commit();
  // How many more rows the open batch, or the next one, takes before its row limit commits it.
  std::size_t room() const;
  // When the open batch falls due; nullopt when none is open.
  std::optional<std::chrono::steady_clock::time_point> due() const;

 private:
  Result<void> open();
  // Counts written rows and commits when the batch is full, has outgrown the cache or is old enough.
  Result<void> written(std::size_t rows = 1);
  // After a failed statement: whether the transaction is still open (only the statement was undone).
  bool survives_failure();
  // Runs a statement that inserts `rows` file rows inside the open batch, as insert_file_row says.
  Result<RowsWritten> insert(std::size_t rows, const std::function<Result<std::int64_t>()>& statement);
  // Runs one statement whose failure ends the scan, inside the open batch.
  Result<void> write(const std::function<Result<void>()>& statement);

  ScanStatements& statements_;
  BatchLimits limits_;
  bool open_ = false;
  std::size_t rows_ = 0;
  std::chrono::steady_clock::time_point began_{};
};

// run_scan with the batch limits given (tests choose small ones).
void run_scan(const ScanJob& job, const MonotonicClock& clock, const BatchLimits& limits);

}  // namespace tandrel
