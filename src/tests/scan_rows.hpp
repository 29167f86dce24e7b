// Scan and file rows written straight into a test database with SQL, so that the report and the
// link run can be tested on chosen row sets without running a scan.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tandrel/platform.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel::testing {

// A 64-digit hash text made of one repeated hexadecimal digit.
inline std::string hash_of(char digit) { return std::string(64, digit); }

// SQL text literal (or NULL) of an optional text.
inline std::string sql_text(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string out = "'";
  for (const char c : *text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Creates the database with its schema.
inline void create_database(const fs::path& db) {
  const auto store = open_store(db);
  ASSERT_TRUE(store) << format_core_error(store.error());
}

struct ScanRow {
  std::int64_t id;
  std::string status = "ready";
  std::int64_t files_scanned = 0;
  std::int64_t files_hashed = 0;
  std::int64_t files_skipped = 0;
  std::int64_t bytes_scanned = 0;
  std::string root_path = "/w/WeChat Files";
};

inline void insert_scan(const fs::path& db, const ScanRow& scan) {
  exec(db, "INSERT INTO scans (id, root_path, started_at, status, files_scanned, files_hashed, files_skipped, "
           "bytes_scanned) VALUES (" +
               std::to_string(scan.id) + ", " + sql_text(scan.root_path) + ", 1700000000, " + sql_text(scan.status) +
               ", " + std::to_string(scan.files_scanned) + ", " + std::to_string(scan.files_hashed) + ", " +
               std::to_string(scan.files_skipped) + ", " + std::to_string(scan.bytes_scanned) + ")");
}

struct FileRowSpec {
  std::string path;
  std::int64_t size = 0;
  std::optional<std::string> blake3;
  std::optional<std::string> volume_key;
  std::optional<std::string> file_index;
  std::int64_t mtime_secs = 0;
  bool hashed = true;
};

inline void insert_file(const fs::path& db, std::int64_t scan_id, const FileRowSpec& row) {
  exec(db, "INSERT INTO files (scan_id, path, size, blake3, volume_key, file_index, mtime_secs, hashed) VALUES (" +
               std::to_string(scan_id) + ", " + sql_text(row.path) + ", " + std::to_string(row.size) + ", " +
               sql_text(row.blake3) + ", " + sql_text(row.volume_key) + ", " + sql_text(row.file_index) + ", " +
               std::to_string(row.mtime_secs) + ", " + (row.hashed ? "1" : "0") + ")");
}

// The row a scan would have stored for a file on disk now: its size, last-write time, identity
// and the hash of its content (unless a hash is given).
inline FileRowSpec scanned_row(const fs::path& path, std::optional<std::string> blake3 = std::nullopt) {
  FileRowSpec row;
  row.path = path.string();
  const auto meta = platform::metadata(path);
  EXPECT_TRUE(meta.has_value()) << path;
  if (meta) {
    row.size = static_cast<std::int64_t>(meta->size);
    row.mtime_secs = unix_seconds(meta->last_write);
  }
  if (const auto identity = file_identity(path)) {
    row.volume_key = identity->volume_key;
    row.file_index = identity->file_index;
  }
  if (!blake3) {
    const auto digest = file_blake3(path);
    EXPECT_TRUE(digest.has_value()) << path;
    if (digest) blake3 = *digest;
  }
  row.blake3 = std::move(blake3);
  return row;
}

}  // namespace tandrel::testing
