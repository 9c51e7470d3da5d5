// A CSV file the viewer imports.
#include <string>

#include "../fuzz_target.hpp"
#include "import/csv_import_view_model.hpp"

// Splits the input into lines first and parses them only if some remain, so blank input never
// reaches parseCSV.
TAVEK_FUZZ_TARGET(csv_import) {
  using tavek::csvimport::CSVImportViewModel;
  const auto lines = CSVImportViewModel::nonBlankLines(std::string(tavek::fuzz::text(data, size)));
  if (!lines.empty()) (void)CSVImportViewModel::parseCSV(lines);
  return 0;
}
