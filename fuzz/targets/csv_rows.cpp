// The CSV import's rows as the defaults store holds them ("CSVImportView.items": the JSON text of
// an array of rows, dates as seconds since 2001), read as the import reads them at start. Rows
// that read are written back as the store's writer would, and what it would write must read
// back as the same rows.
#include <cmath>
#include <cstdlib>
#include <string>

#include "../fuzz_target.hpp"
#include "import/csv_import_view_model.hpp"

namespace {

using tavek::csvimport::CSVMediaItem;
using tavek::csvimport::OptionalReferenceDate;

bool sameDate(const std::optional<tavek::platform::Timestamp>& a, const std::optional<tavek::platform::Timestamp>& b) {
  if (!a || !b) return !a && !b;
  const double x = OptionalReferenceDate::seconds(*a), y = OptionalReferenceDate::seconds(*b);
  // A date keeps the precision of its number, not more.
  return std::fabs(x - y) <= 1e-6 + std::fabs(x) * 1e-12;
}

bool sameRow(const CSVMediaItem& a, const CSVMediaItem& b) {
  return a.ids.sameFields(b.ids) && a.url == b.url && a.title == b.title && a.isSaved == b.isSaved &&
         a.errorMsg == b.errorMsg && a.isProcessing == b.isProcessing && sameDate(a.lastProcessedAt, b.lastProcessedAt);
}

}  // namespace

TAVEK_FUZZ_TARGET(csv_rows) {
  using namespace tavek;
  using csvimport::CSVImportViewModel;
  const auto rows = CSVImportViewModel::decodeStoredRows(fuzz::text(data, size), platform::kMaxJsonTreeBytes);
  if (!rows) return 0;
  // The start-up reset's test, at a fixed moment.
  const platform::Timestamp now(std::chrono::seconds(1'800'000'000));
  for (const auto& row : *rows) (void)row.isStuck(now);

  std::string written;
  try {
    written = platform::encodeText(*rows);
  } catch (const platform::EncodingError&) {
    return 0;  // the writer refuses it and keeps the stored value
  }
  if (!platform::jsonWithinParseLimits(written, platform::kMaxJsonTreeBytes)) return 0;  // refused the same way
  const auto back = CSVImportViewModel::decodeStoredRows(written, platform::kMaxJsonTreeBytes);
  if (!back || back->size() != rows->size()) std::abort();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if (!sameRow((*rows)[i], (*back)[i])) std::abort();
  }
  return 0;
}
