// Reading CSV text into import rows, merging them into the stored rows, and writing the stored
// rows back out in the same column layout.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <unordered_map>

#include "import/csv_import_view_model.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::csvimport {

namespace {

// Unicode space separators and the horizontal tab.
bool isBlank(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Calls visit(codePoint, start, end) for each code point (a negative code point for a byte that
// is not valid UTF-8, which is then never blank and never a line break).
template <class Visit>
void forEachCodePoint(const std::string& text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
  }
}

std::string trimmed(const std::string& text) {
  std::size_t first = std::string::npos, last = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (isBlank(c)) return;
    if (first == std::string::npos) first = start;
    last = end;
  });
  if (first == std::string::npos) return "";
  return text.substr(first, last - first);
}

struct StatusFields {
  bool isSaved = false;
  bool isProcessing = false;
  std::optional<std::string> errorMsg;
};

StatusFields statusFields(const std::string& status, const std::string& error) {
  const std::string word = platform::toLower(status);
  if (word == "saved") return {true, false, std::nullopt};
  if (word == "failed") return {false, false, error.empty() ? std::string("Unknown error") : error};
  if (word == "processing") return {false, true, std::nullopt};
  return {};
}

std::string statusWord(const CSVMediaItem& item) {
  if (item.isSaved) return "saved";
  if (item.errorMsg) return "failed";
  if (item.isProcessing) return "processing";
  return "pending";
}

std::string numberCell(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : ""; }

}  // namespace

std::vector<std::string> CSVImportViewModel::nonBlankLines(const std::string& text) {
  std::vector<std::string> lines;
  // A spreadsheet's export starts with a byte-order mark, which is no part of the first column name.
  std::size_t lineStart = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bool hasContent = false;
  // A line break inside a quoted cell belongs to the cell (RFC 4180), not to the row's end. A
  // doubled quote switches the state twice, so it needs no care here.
  bool quoted = false;
  forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (start < lineStart) return;
    if (c == '"') quoted = !quoted;
    if (isLineBreak(c) && !quoted) {
      if (hasContent) lines.push_back(text.substr(lineStart, start - lineStart));
      lineStart = end;
      hasContent = false;
    } else if (!isBlank(c)) {
      hasContent = true;
    }
  });
  if (hasContent) lines.push_back(text.substr(lineStart));
  return lines;
}

std::vector<std::string> CSVImportViewModel::parseCSVLine(const std::string& line) {
  std::vector<std::string> fields;
  std::string current;
  bool quoted = false;
  // Only ASCII characters are special, and no byte of a multi-byte UTF-8 sequence is ASCII.
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Inside quotes a doubled quote is one quote character (as the export writes it).
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.push_back(trimmed(current));
      current.clear();
    } else {
      current += c;
    }
  }
  fields.push_back(trimmed(current));
  return fields;
}

std::string CSVImportViewModel::fieldValue(const std::vector<std::string>& fields, std::optional<std::size_t> index) {
  if (!index || *index >= fields.size()) return "";
  return trimmed(fields[*index]);
}

CSVImportViewModel::ParseResult CSVImportViewModel::parseCSV(const std::vector<std::string>& lines) {
  auto fail = [](const char* key) { return ParseResult{false, {}, platform::localized(key)}; };
  if (lines.empty()) return fail("csv_empty_error");

  std::unordered_map<std::string, std::size_t> columns;
  const auto header = parseCSVLine(lines[0]);
  for (std::size_t i = 0; i < header.size(); ++i) columns[trimmed(platform::toLower(header[i]))] = i;
  for (const char* required : {"imdb", "tmdb", "csfd", "trakt", "url"}) {
    if (!columns.count(required)) return fail("csv_missing_columns");
  }
  auto position = [&](const char* name) -> std::optional<std::size_t> {
    auto found = columns.find(name);
    if (found == columns.end()) return std::nullopt;
    return found->second;
  };

  ParseResult result;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const auto fields = parseCSVLine(lines[n]);
    bool allEmpty = true;
    for (const auto& field : fields) allEmpty = allEmpty && trimmed(field).empty();
    if (allEmpty) continue;

    auto cell = [&](const char* name) { return fieldValue(fields, position(name)); };
    const std::string imdb = cell("imdb"), tmdbText = cell("tmdb"), url = cell("url"), title = cell("title");
    if (tmdbText.empty() && imdb.empty()) return fail("csv_missing_tmdb_or_imdb");
    std::optional<std::int64_t> tmdb;
    if (!tmdbText.empty()) {
      tmdb = platform::wholeNumber(tmdbText);
      if (!tmdb) return fail("csv_invalid_tmdb");
    }
    const auto status = statusFields(cell("status"), cell("error"));
    result.items.emplace_back(imdb.empty() ? std::nullopt : std::optional<std::string>(imdb), tmdb,
                              platform::wholeNumber(cell("csfd")), platform::wholeNumber(cell("trakt")), url,
                              title.empty() ? std::nullopt : std::optional<std::string>(title), status.isSaved,
                              status.errorMsg, status.isProcessing, std::nullopt);
  }
  result.success = true;
  return result;
}

std::string CSVImportViewModel::escapeCSVField(const std::string& value) {
  // A line break is kept inside quotes, where reading takes it as part of the cell.
  std::string out = value;
  bool needsQuotes = false;
  forEachCodePoint(value, [&](UChar32 c, std::size_t, std::size_t) {
    if (c == ',' || c == '"' || isLineBreak(c)) needsQuotes = true;
  });
  if (!needsQuotes) return out;
  platform::replaceAll(out, "\"", "\"\"");
  return "\"" + out + "\"";
}

std::string CSVImportViewModel::exportCSV() const {
  std::string text = "imdb,tmdb,csfd,trakt,url,title,status,error\n";
  bool first = true;
  for (const auto& item : savedItems()) {
    if (!first) text += '\n';
    first = false;
    text += escapeCSVField(item.imdb().value_or("")) + ',' + numberCell(item.tmdb()) + ',' +
            numberCell(item.csfd()) + ',' + numberCell(item.trakt()) + ',' + escapeCSVField(item.url) + ',' +
            escapeCSVField(item.title.value_or("")) + ',' + statusWord(item) + ',' +
            escapeCSVField(item.errorMsg.value_or(""));
  }
  return text;
}

void CSVImportViewModel::processCSV() {
  if (run_) {
    // The run writes its own copy of the stored rows back; a merge now would be lost.
    platform::logLine("CSV import: the CSV text is not read while an import is running");
    return;
  }
  isProcessing = true;
  after(std::chrono::seconds(1), [this] { readCSVText(); });
}

void CSVImportViewModel::readCSVText() {
  if (run_) {
    platform::logLine("CSV import: the CSV text is not read while an import is running");
    return;  // the run ends the busy state
  }
  // A CSV of tens of thousands of rows takes far longer than a frame to parse, merge and check:
  // that happens on a task, with copies of the text and of the stored rows as they are now.
  auto text = std::make_shared<const std::string>(csvText);
  Rows saved = readStored();
  const std::uint64_t revision = store().revision(kStoreKey);
  const std::uint64_t id = nextDelay_++;
  std::weak_ptr<CSVImportViewModel> weak = weak_from_this();
  // The task is joined before the view model goes (delays_), so it may use the model's store.
  delays_[id] = std::make_unique<platform::Task<void>>([this, weak, id, text, saved, revision] {
    auto reading = std::make_shared<CSVReading>(readCSV(*text, saved));
    // A run started right after the read takes several copies of the rows within a few frames,
    // faster than a warm-up after the read could make them: they are made here instead.
    if (reading->error.empty()) prepareCopiesOf(reading->merged);
    platform::MainQueue::post([weak, id, reading, revision] {
      auto self = weak.lock();
      if (!self) return;
      self->delays_.erase(id);
      self->finishProcessCSV(std::move(*reading), revision);
    });
  });
}

CSVImportViewModel::CSVReading CSVImportViewModel::readCSV(const std::string& text, const Rows& savedRows) const {
  CSVReading reading;
  const auto lines = nonBlankLines(text);
  if (lines.empty()) {
    reading.error = platform::localized("csv_empty_error");
    return reading;
  }
  auto parsed = parseCSV(lines);
  if (!parsed.success) {
    reading.error = parsed.error;
    return reading;
  }
  // Unreadable stored rows merge as none; the write then refuses to replace them.
  static const std::vector<CSVMediaItem> none;
  const auto& saved = savedRows ? *savedRows : none;
  // Keyed by url: a later stored row with the same url takes the place of an earlier one.
  std::unordered_map<std::string, std::size_t> byUrl;
  for (std::size_t i = 0; i < saved.size(); ++i) byUrl[saved[i].url] = i;
  std::vector<CSVMediaItem> merged;
  merged.reserve(parsed.items.size() + saved.size());
  for (const auto& item : parsed.items) {
    if (byUrl.erase(item.url)) {
      ++reading.updated;
    } else {
      ++reading.added;
    }
    merged.push_back(item);
  }
  // The stored rows the text does not mention keep their stored order, after the text's rows.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    auto found = byUrl.find(saved[i].url);
    if (found != byUrl.end() && found->second == i) merged.push_back(saved[i]);
  }
  // Checked before anything changes: rows the store could not read back would cost every row
  // (and, past the file's limit, every setting) at the next start.
  if (auto largest = rowsPastTheBudget(merged)) {
    reading.error = platform::localized("csv_too_large", {static_cast<long long>(*largest),
                                                          static_cast<long long>(merged.size())});
    return reading;
  }
  reading.parsed = std::move(parsed.items);
  reading.merged = adoptRows(std::move(merged));
  return reading;
}

void CSVImportViewModel::finishProcessCSV(CSVReading reading, std::uint64_t revision) {
  if (run_) {
    platform::logLine("CSV import: the CSV text is not read while an import is running");
    return;  // the run ends the busy state
  }
  if (store().revision(kStoreKey) != revision) {
    // The stored rows changed while the text was read: merge into them as they are now.
    readCSVText();
    return;
  }
  if (!reading.error.empty()) {
    alertMessage = reading.error;
  } else {
    importedItems = std::move(reading.parsed);
    const std::int64_t added = reading.added, updated = reading.updated;
    if (!storeRows(std::move(reading.merged))) {
      alertMessage = platform::localized("csv_store_unreadable");
    } else if (added > 0 && updated > 0) {
      alertMessage = platform::formatString("Spracovaných %d položiek (%d nových, %d aktualizovaných)",
                                            {static_cast<long long>(added + updated), static_cast<long long>(added),
                                             static_cast<long long>(updated)});
    } else if (updated == 0) {
      alertMessage = platform::localized("csv_processed_success", {static_cast<long long>(added)});
    } else {
      alertMessage = platform::formatString("Aktualizovaných %d existujúcich položiek", {static_cast<long long>(updated)});
    }
  }
  showAlert = true;
  isProcessing = false;
}

}  // namespace tavek::csvimport
