// Reading CSV text into import rows, merging them into the stored rows, and writing the stored
// rows back out in the same column layout.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "import/csv_import_view_model.hpp"
#include "platform/localization.hpp"
#include "platform/defaults.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::csvimport {

namespace {

// Unicode space separators and the horizontal tab.
bool isBlank(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || c == '\t';
  return c >= 0 && u_charType(c) == U_SPACE_SEPARATOR;
}

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The code point at text[i], moving i past it: negative for a byte that is not valid UTF-8,
// which is then never blank and never a line break.
UChar32 nextCodePoint(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c = bytes[i];
  if (c < 0x80) {
    ++i;  // most of a CSV: no decoding needed
    return c;
  }
  std::int32_t taken = 0;
  const auto available = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - i));
  U8_NEXT(bytes + i, taken, available, c);
  i += static_cast<std::size_t>(taken);
  return c;
}

// Calls visit(codePoint, start, end) for each code point.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const UChar32 c = nextCodePoint(text, i);
    visit(c, start, i);
  }
}

// The non-blank lines of a text one at a time, as views into it. A line break inside a quoted
// cell belongs to the cell (RFC 4180), not to the row's end; a doubled quote switches the state
// twice, so it needs no care here.
class LineCursor {
 public:
  // A spreadsheet's export starts with a byte-order mark, which is no part of the first column name.
  explicit LineCursor(std::string_view text) : text_(text), at_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

  std::optional<std::string_view> next() {
    std::size_t lineStart = at_;
    bool hasContent = false;
    bool quoted = false;
    while (at_ < text_.size()) {
      const std::size_t start = at_;
      const UChar32 c = nextCodePoint(text_, at_);
      if (c == '"') quoted = !quoted;
      if (isLineBreak(c) && !quoted) {
        if (hasContent) return text_.substr(lineStart, start - lineStart);
        lineStart = at_;
      } else if (!isBlank(c)) {
        hasContent = true;
      }
    }
    if (hasContent) return text_.substr(lineStart);
    return std::nullopt;
  }
  // What the cursor has not read yet.
  std::string_view rest() const { return text_.substr(at_); }

 private:
  std::string_view text_;
  std::size_t at_;
};

std::string trimmed(std::string_view text) {
  std::size_t first = std::string::npos, last = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (isBlank(c)) return;
    if (first == std::string::npos) first = start;
    last = end;
  });
  if (first == std::string::npos) return "";
  return std::string(text.substr(first, last - first));
}

// The fields of one line (see parseCSVLine()).
std::vector<std::string> fieldsOf(std::string_view line) {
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

// The lines of `text` that hold a cell that is not empty, counted byte by byte at the speed of a
// plain scan: what the cursor and the field reader would find, except that a cell of blanks
// outside ASCII, or of one doubled quote, counts here as a row of its own.
std::size_t countRows(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t rows = 0;
  bool content = false, quoted = false;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    std::size_t breakLength = 0;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == ',' || c == ' ' || c == '\t') continue;
    if (c >= 0x0A && c <= 0x0D) {
      breakLength = 1;
    } else if (c == 0xC2 && i + 1 < size && bytes[i + 1] == 0x85) {
      breakLength = 2;  // next line
    } else if (c == 0xE2 && i + 2 < size && bytes[i + 1] == 0x80 && (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
      breakLength = 3;  // line and paragraph separators
    }
    if (breakLength > 0 && !quoted) {
      rows += content ? 1 : 0;
      content = false;
      i += breakLength - 1;
    } else {
      content = true;
    }
  }
  return rows + (content ? 1 : 0);
}

bool allEmpty(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& field) { return trimmed(field).empty(); });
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

// Reads data lines into rows by the columns of a header line.
class RowReader {
 public:
  explicit RowReader(std::string_view header) {
    const auto names = fieldsOf(header);
    // The rightmost column of a name is the one used.
    for (std::size_t i = 0; i < names.size(); ++i) columns_[trimmed(platform::toLower(names[i]))] = i;
  }

  // The key of the header's error, or null.
  const char* headerError() const {
    for (const char* required : {"imdb", "tmdb", "csfd", "trakt", "url"}) {
      if (!columns_.count(required)) return "csv_missing_columns";
    }
    return nullptr;
  }

  // The row of one data line; nothing for a line of empty cells, or with `error` set to the key
  // of a row that refuses the whole text.
  std::optional<CSVMediaItem> read(std::string_view line, const char*& error) const {
    const auto fields = fieldsOf(line);
    if (allEmpty(fields)) return std::nullopt;
    auto cell = [&](const char* name) { return CSVImportViewModel::fieldValue(fields, position(name)); };
    const std::string imdb = cell("imdb"), tmdbText = cell("tmdb"), url = cell("url"), title = cell("title");
    if (tmdbText.empty() && imdb.empty()) {
      error = "csv_missing_tmdb_or_imdb";
      return std::nullopt;
    }
    std::optional<std::int64_t> tmdb;
    if (!tmdbText.empty()) {
      tmdb = platform::wholeNumber(tmdbText);
      if (!tmdb) {
        error = "csv_invalid_tmdb";
        return std::nullopt;
      }
    }
    const auto status = statusFields(cell("status"), cell("error"));
    return CSVMediaItem(imdb.empty() ? std::nullopt : std::optional<std::string>(imdb), tmdb,
                        platform::wholeNumber(cell("csfd")), platform::wholeNumber(cell("trakt")), url,
                        title.empty() ? std::nullopt : std::optional<std::string>(title), status.isSaved,
                        status.errorMsg, status.isProcessing, std::nullopt);
  }

 private:
  std::optional<std::size_t> position(const char* name) const {
    auto found = columns_.find(name);
    if (found == columns_.end()) return std::nullopt;
    return found->second;
  }
  std::unordered_map<std::string, std::size_t> columns_;
};

std::string numberCell(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : ""; }

}  // namespace

std::vector<std::string> CSVImportViewModel::nonBlankLines(const std::string& text) {
  std::vector<std::string> lines;
  LineCursor cursor(text);
  while (auto line = cursor.next()) lines.emplace_back(*line);
  return lines;
}

std::vector<std::string> CSVImportViewModel::parseCSVLine(const std::string& line) { return fieldsOf(line); }

std::string CSVImportViewModel::fieldValue(const std::vector<std::string>& fields, std::optional<std::size_t> index) {
  if (!index || *index >= fields.size()) return "";
  return trimmed(fields[*index]);
}

CSVImportViewModel::ParseResult CSVImportViewModel::parseCSV(const std::vector<std::string>& lines) {
  auto fail = [](const char* key) { return ParseResult{false, {}, platform::localized(key)}; };
  if (lines.empty()) return fail("csv_empty_error");
  const RowReader reader(lines[0]);
  if (const char* error = reader.headerError()) return fail(error);
  ParseResult result;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const char* error = nullptr;
    auto item = reader.read(lines[n], error);
    if (error) return fail(error);
    if (item) result.items.push_back(std::move(*item));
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

void CSVImportViewModel::refuseWhileImporting() {
  platform::logLine("CSV import: the CSV text is not read while an import is running");
  alertMessage = platform::localized("csv_import_running");
  showAlert = true;
  isProcessing = false;
}

void CSVImportViewModel::processCSV() {
  if (run_) {
    refuseWhileImporting();
    return;
  }
  isProcessing = true;
  after(std::chrono::seconds(1), [this] { readCSVText(); });
}

void CSVImportViewModel::readCSVText() {
  if (run_) {
    refuseWhileImporting();
    return;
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
  auto refuse = [&](const std::string& message) {
    reading.error = message;
    return reading;
  };
  LineCursor lines(text);
  const auto header = lines.next();
  if (!header) return refuse(platform::localized("csv_empty_error"));
  const RowReader reader(*header);
  if (const char* error = reader.headerError()) return refuse(platform::localized(error));
  // Unreadable stored rows merge as none; the write then refuses to replace them.
  static const std::vector<CSVMediaItem> none;
  const auto& saved = savedRows ? *savedRows : none;

  // Every row of the text is among the rows to store, so the text's rows alone passing the
  // store's budget settle a refusal: it comes as soon as they do, and a CSV many times the
  // budget costs no more than the budget to refuse.
  std::vector<CSVMediaItem> parsed;
  std::size_t treeBytes = 0, fileBytes = 0;
  while (const auto line = lines.next()) {
    const char* error = nullptr;
    auto item = reader.read(*line, error);
    if (error) return refuse(platform::localized(error));
    if (!item) continue;
    const std::string json = platform::encodeText(*item);
    treeBytes += platform::jsonTreeBytes(json) + 16;  // and its slot in the array
    fileBytes += json.size() + 1;
    parsed.push_back(std::move(*item));
    const bool treeFits = treeBytes <= rowsTreeBudget_;
    if (treeFits && fileBytes <= platform::DefaultsStore::kMaxFileBytes) continue;

    double share = treeFits ? 1.0 : static_cast<double>(rowsTreeBudget_) / static_cast<double>(treeBytes);
    share = std::min(share, static_cast<double>(platform::DefaultsStore::kMaxFileBytes) / static_cast<double>(fileBytes));
    const auto largest = static_cast<long long>(static_cast<double>(parsed.size()) * share * 0.95);
    // The rows there would be: the text's (the rest only counted) and the stored rows that the
    // rows read so far do not update.
    long long rows = static_cast<long long>(parsed.size() + countRows(lines.rest()));
    std::unordered_set<std::string_view> urls;
    for (const auto& row : parsed) urls.insert(row.url);
    std::unordered_set<std::string_view> kept;
    for (const auto& row : saved) {
      if (!urls.count(row.url)) kept.insert(row.url);
    }
    rows += static_cast<long long>(kept.size());
    return refuse(platform::localized("csv_too_large", {largest, rows}));
  }

  // Keyed by url: a later stored row with the same url takes the place of an earlier one.
  std::unordered_map<std::string, std::size_t> byUrl;
  for (std::size_t i = 0; i < saved.size(); ++i) byUrl[saved[i].url] = i;
  std::vector<CSVMediaItem> merged;
  merged.reserve(parsed.size() + saved.size());
  for (const auto& item : parsed) {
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
  reading.parsed = std::move(parsed);
  reading.merged = adoptRows(std::move(merged));
  return reading;
}

void CSVImportViewModel::finishProcessCSV(CSVReading reading, std::uint64_t revision) {
  if (run_) {
    refuseWhileImporting();
    return;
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
