/*
 * Groups the scan's statements into transactions. open() begins one on the first write after a
 * commit. Each successful write counts its rows in written(), which commits once the row limit is
 * reached, the statements report spilled pages, or the batch reaches BatchLimits::age. Between
 * writes, commit_if_due() and due() let the scan commit or wait by the same clock. After a failed
 * statement, survives_failure() asks the connection whether the transaction still stands and
 * closes the batch when it does not.
 */
#include "scan_batch.hpp"

#include <utility>

namespace tandrel {

WriteBatch::WriteBatch(ScanStatements& statements, BatchLimits limits)
    : statements_(statements), limits_(std::move(limits)) {}

Result<void> WriteBatch::open() {
  if (open_) return {};
  TRY(statements_.begin());
  open_ = true;
  rows_ = 0;
  // Taken only after begin() has succeeded, so a batch's age runs from its own transaction.
  began_ = limits_.clock();
  return {};
}

Result<void> WriteBatch::written(std::size_t rows) {
  rows_ += rows;
  // Example: with rows = 3, the third single-row insert commits. A five-row insert_file_rows into
  // an empty batch commits at once, past the limit.
  if (rows_ >= limits_.rows || statements_.spilled()) return commit();
  return commit_if_due();
}

bool WriteBatch::survives_failure() {
  // Errors such as a full disk or an I/O error may roll back the whole transaction, not only
  // the statement: the rows written since the batch began are gone then and must not be counted.
  if (statements_.in_transaction()) return true;
  // The transaction is gone, so the batch closes without committing, and the next write begins a
  // new one.
  open_ = false;
  return false;
}

Result<RowsWritten> WriteBatch::insert(std::size_t rows, const std::function<Result<std::int64_t>()>& statement) {
  TRY(open());
  Result<std::int64_t> id = statement();
  if (!id) {
    if (!survives_failure()) return std::unexpected(std::move(id).error());
    // A refused statement still reports success: its rows are not in, but the batch stays open
    // with its earlier rows.
    return RowsWritten{0, std::move(id).error()};  // only the statement's rows were undone
  }
  TRY(written(rows));
  return RowsWritten{*id, std::nullopt};
}

Result<RowsWritten> WriteBatch::insert_file_row(std::int64_t scan_id, std::string_view path, std::int64_t size,
                                                const std::optional<std::string>& volume_key,
                                                const std::optional<std::string>& file_index, std::int64_t mtime_secs,
                                                const std::optional<std::string>& blake3_hex) {
  return insert(1, [&] {
    return statements_.insert_file_row(scan_id, path, size, volume_key, file_index, mtime_secs, blake3_hex);
  });
}

Result<RowsWritten> WriteBatch::insert_file_rows(std::int64_t scan_id, std::span<const FileRowValues> rows) {
  return insert(rows.size(), [&] { return statements_.insert_file_rows(scan_id, rows); });
}

Result<void> WriteBatch::write(const std::function<Result<void>()>& statement) {
  TRY(open());
  if (auto done = statement(); !done) {
    survives_failure();  // the scan ends either way; commit() keeps what the batch still holds
    return done;
  }
  return written();
}

Result<void> WriteBatch::insert_scan_error(std::int64_t scan_id, std::string_view path, std::string_view message) {
  return write([&] { return statements_.insert_scan_error(scan_id, path, message); });
}

Result<void> WriteBatch::set_file_hash(std::int64_t file_id, std::string_view blake3_hex) {
  return write([&] { return statements_.set_file_hash(file_id, blake3_hex); });
}

Result<void> WriteBatch::commit_if_due() {
  if (open_ && limits_.clock() - began_ >= limits_.age) return commit();
  return {};
}

Result<void> WriteBatch::commit() {
  if (!open_) return {};
  // The batch is closed before the commit runs, so it is closed whether the commit succeeds or is
  // rolled back.
  open_ = false;
  if (auto committed = statements_.commit(); !committed) {
    statements_.rollback();
    return committed;
  }
  return {};
}

// While a batch is open, rows_ stays below limits_.rows because written() commits on reaching it,
// so this subtraction does not wrap.
std::size_t WriteBatch::room() const { return open_ ? limits_.rows - rows_ : limits_.rows; }

std::optional<std::chrono::steady_clock::time_point> WriteBatch::due() const {
  if (!open_) return std::nullopt;
  return began_ + limits_.age;
}

}  // namespace tandrel
