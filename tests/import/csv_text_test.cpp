#include <gtest/gtest.h>

#include "import_fixture.hpp"

namespace tavek::csvimport {
namespace {

using testing::ImportTest;
using VM = CSVImportViewModel;

class CSVTextTest : public ImportTest {
 protected:
  // Runs processCSV() on the text and waits for its end.
  void process(const std::string& text) {
    model->csvText = text;
    model->showAlert = false;
    model->processCSV();
    EXPECT_TRUE(model->isProcessing);
    ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
    EXPECT_TRUE(model->showAlert);
    EXPECT_EQ(model->csvText, text);
  }
  static VM::ParseResult parse(const std::string& text) { return VM::parseCSV(VM::nonBlankLines(text)); }
  // The two figures of the too-large alert: about how many rows the store keeps, and how many
  // there would be; none when the alert says something else.
  std::optional<std::pair<long, long>> tooLarge() const {
    const std::string head = "This CSV is too large to keep: the import keeps at most about ";
    const std::string middle = " rows, and with this CSV there would be ";
    const std::string& text = model->alertMessage;
    const auto at = text.find(middle);
    if (text.rfind(head, 0) != 0 || at == std::string::npos) return std::nullopt;
    return std::pair{std::stol(text.substr(head.size())), std::stol(text.substr(at + middle.size()))};
  }
};

TEST_F(CSVTextTest, WorkedExampleMergesByUrlAndExportsTheSameLayout) {
  store({row("file-b"), row("file-z")});
  makeModel();
  process(
      "IMDB, tmdb ,csfd,trakt,url,title,status,error\n"
      "tt0000001,101,,5,file-a,Example One,SAVED,\r\n"
      "   \n"
      "tt0000002,,77x,,file-b,,failed,\n"
      ",202,,,file-c,\"Example, Three\",processing,\n"
      ",,,,,,,");

  EXPECT_EQ(model->alertMessage, "Spracovaných 3 položiek (2 nových, 1 aktualizovaných)");
  auto saved = model->savedItems();
  ASSERT_EQ(saved.size(), 4u);
  ASSERT_EQ(model->importedItems.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(model->importedItems[i].url, saved[i].url);
  const auto& a = saved[0];
  EXPECT_EQ(a.url, "file-a");
  EXPECT_TRUE(a.ids.sameFields(TraktIds{5, std::nullopt, std::nullopt, "tt0000001", 101, std::nullopt}));
  EXPECT_EQ(a.title, "Example One");
  EXPECT_TRUE(a.isSaved);
  const auto& b = saved[1];
  EXPECT_TRUE(b.ids.sameFields(TraktIds{std::nullopt, std::nullopt, std::nullopt, "tt0000002", std::nullopt, std::nullopt}));
  EXPECT_EQ(b.errorMsg, "Unknown error");
  EXPECT_FALSE(b.title);
  EXPECT_FALSE(b.isProcessing);
  const auto& c = saved[2];
  EXPECT_EQ(c.tmdb(), 202);
  EXPECT_FALSE(c.imdb());
  EXPECT_EQ(c.title, "Example, Three");
  EXPECT_TRUE(c.isProcessing);
  EXPECT_EQ(saved[3].url, "file-z");

  EXPECT_EQ(model->exportCSV(),
            "imdb,tmdb,csfd,trakt,url,title,status,error\n"
            "tt0000001,101,,5,file-a,Example One,saved,\n"
            "tt0000002,,,,file-b,,failed,Unknown error\n"
            ",202,,,file-c,\"Example, Three\",processing,\n"
            ",1,,,file-z,,pending,");
}

TEST_F(CSVTextTest, NumberCells) {
  struct Case {
    const char* tmdb;
    bool accepted;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"+12", true, 12},
      {"-5", true, -5},
      {"9223372036854775807", true, INT64_MAX},
      {"12.0", false, {}},
      {"12 3", false, {}},
      {"9223372036854775808", false, {}},
      {"x1", false, {}},
  };
  for (const auto& c : cases) {
    auto result = parse(std::string("imdb,tmdb,csfd,trakt,url\n,") + c.tmdb + ",abc,+7,u");
    ASSERT_EQ(result.success, c.accepted) << c.tmdb;
    if (!c.accepted) {
      EXPECT_EQ(result.error, "A TMDb id is not a whole number.") << c.tmdb;
      continue;
    }
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].tmdb(), c.value) << c.tmdb;
    EXPECT_FALSE(result.items[0].csfd());  // not a number: absent, no failure
    EXPECT_EQ(result.items[0].trakt(), 7);
  }
}

TEST_F(CSVTextTest, HeaderRules) {
  // A missing column fails even when no row needs it; a spreadsheet's byte-order mark is skipped.
  EXPECT_EQ(parse("imdb,tmdb,trakt,url\ntt1,1,2,u").error,
            "The CSV header must name the columns imdb, tmdb, csfd, trakt and url.");
  auto marked = parse("\xEF\xBB\xBFimdb,tmdb,csfd,trakt,url\ntt1,1,,,u");
  ASSERT_TRUE(marked.success) << marked.error;
  EXPECT_EQ(marked.items.at(0).imdb(), "tt1");
  EXPECT_FALSE(parse("x\xEF\xBB\xBFimdb,tmdb,csfd,trakt,url\ntt1,1,,,u").success);  // only at the start
  // Any order, unknown columns ignored, the rightmost duplicate wins, short rows read as empty.
  auto ok = parse("url,Extra,tmdb,csfd,trakt,imdb,tmdb\nu1,x,1,,,,2\nu2,x,,,,tt9");
  ASSERT_TRUE(ok.success);
  ASSERT_EQ(ok.items.size(), 2u);
  EXPECT_EQ(ok.items[0].tmdb(), 2);
  EXPECT_EQ(ok.items[1].imdb(), "tt9");
  // A short row that loses both ids fails the text.
  EXPECT_EQ(parse("url,imdb,tmdb,csfd,trakt\na,tt1\nb").error, "Every row needs a TMDb or an IMDb id.");
}

TEST_F(CSVTextTest, FieldsFollowTheQuotes) {
  EXPECT_EQ(VM::parseCSVLine("ab\"c,d\"e, f ,\" g \""), (std::vector<std::string>{"abc,de", "f", "g"}));
  EXPECT_EQ(VM::parseCSVLine("\"say \"\"hi\"\"\",\"\",\"\"\"\""), (std::vector<std::string>{"say \"hi\"", "", "\""}));
  EXPECT_EQ(VM::parseCSVLine("\"open, to the end"), (std::vector<std::string>{"open, to the end"}));
  EXPECT_EQ(VM::parseCSVLine(""), (std::vector<std::string>{""}));
  // No-break spaces and tabs are blanks; line separators and vertical tabs end lines.
  EXPECT_EQ(VM::parseCSVLine("\xC2\xA0\tx\xE2\x80\x83"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(VM::nonBlankLines("a\x0B" "b\xE2\x80\xA8" "c\r\n\xC2\xA0\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A quoted cell may hold a line break (RFC 4180): it stays in the cell, not a row of its own.
  EXPECT_EQ(VM::nonBlankLines("h\n1,\"two\nlines\",x\r\n\"\"\"q\"\"\",\"a\r\n\r\nb\"\n2"),
            (std::vector<std::string>{"h", "1,\"two\nlines\",x", "\"\"\"q\"\"\",\"a\r\n\r\nb\"", "2"}));
  auto quoted = parse("imdb,tmdb,csfd,trakt,url,title\ntt1,1,,,u,\"Part one,\nPart two\"\ntt2,2,,,v,");
  ASSERT_TRUE(quoted.success);
  ASSERT_EQ(quoted.items.size(), 2u);
  EXPECT_EQ(quoted.items[0].title, "Part one,\nPart two");
  EXPECT_EQ(quoted.items[1].url, "v");
}

TEST_F(CSVTextTest, FailuresStoreNothingAndKeepTheText) {
  store({row("kept")});
  makeModel();
  model->importedItems = {row("shown")};
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {" \n\t\n", "The CSV text is empty."},
      {"imdb,tmdb,csfd,trakt,url\ntt1,1,,,good\ntt2,1.5,,,bad\n", "A TMDb id is not a whole number."},
      {"imdb,tmdb,csfd,trakt,url\ntt1,1,,,good\n,,,,bad\n", "Every row needs a TMDb or an IMDb id."},
  };
  for (const auto& c : cases) {
    process(c.text);
    EXPECT_EQ(model->alertMessage, c.message) << c.text;
    ASSERT_EQ(model->savedItems().size(), 1u);
    EXPECT_EQ(model->savedItems()[0].url, "kept");
    ASSERT_EQ(model->importedItems.size(), 1u);
    EXPECT_EQ(model->importedItems[0].url, "shown");
  }
}

TEST_F(CSVTextTest, SummaryTexts) {
  store({row("a"), row("b"), row("a")});  // a shared url collapses to the last row
  makeModel();
  const std::string header = "imdb,tmdb,csfd,trakt,url\n";
  process(header + "tt1,1,,,a\ntt1,1,,,b\n");
  EXPECT_EQ(model->alertMessage, "Aktualizovaných 2 existujúcich položiek");
  EXPECT_EQ(model->savedItems().size(), 2u);
  process(header + "tt1,1,,,c\ntt1,1,,,c\n");  // the same url twice: both new
  EXPECT_EQ(model->alertMessage, "2 new items added");
  EXPECT_EQ(model->savedItems().size(), 4u);
  process(header);
  EXPECT_EQ(model->alertMessage, "0 new items added");
  EXPECT_TRUE(model->importedItems.empty());
  EXPECT_EQ(model->savedItems().size(), 3u);  // the two stored c rows collapse
}

// Rows the store could not read back would cost every row at the next start (and, past the
// file's limit, every setting): such a CSV is refused before anything changes.
TEST_F(CSVTextTest, ACSVPastTheStoresBudgetIsRefusedBeforeAnythingChanges) {
  // A small budget for the rows' parsed tree in place of the real 32 MB, and rows of 1 kB titles.
  const std::string title(1000, 't');
  std::vector<CSVMediaItem> rows;
  for (int i = 0; i < 31; ++i) {
    rows.push_back(row("kept" + std::to_string(i)));
    rows.back().title = title;
  }
  store(rows);
  ASSERT_TRUE(defaults->synchronize());
  auto o = options();
  const std::size_t budget = platform::jsonTreeBytes(platform::encodeText(rows)) * 33 / 31;
  o.rowsTreeBudget = budget;
  model = CSVImportViewModel::make({}, o);
  ASSERT_EQ(model->savedItems().size(), 31u);
  model->importedItems = {row("shown")};
  const auto before = defaults->value(CSVImportViewModel::kStoreKey);
  std::string text = "imdb,tmdb,csfd,trakt,url,title\n";
  for (int i = 0; i < 4; ++i) text += "tt" + std::to_string(i) + ",1,,,u" + std::to_string(i) + "," + title + "\n";
  process(text);
  const auto figures = tooLarge();
  ASSERT_TRUE(figures) << model->alertMessage.substr(0, 200);
  EXPECT_GE(figures->first, 28);
  EXPECT_LT(figures->first, 35);
  EXPECT_EQ(figures->second, 35);
  EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey), before);
  EXPECT_EQ(model->importedItems.size(), 1u);
  ASSERT_TRUE(defaults->flush());
  EXPECT_EQ(defaults->valueOnDisk(CSVImportViewModel::kStoreKey), before);

  // Within the budget the same kind of rows is taken, and the next start reads them all.
  process("imdb,tmdb,csfd,trakt,url,title\ntt9,1,,,u9," + title + "\n");
  EXPECT_EQ(model->savedItems().size(), 32u);
  ASSERT_TRUE(defaults->flush());
  model.reset();
  model = CSVImportViewModel::make({}, o);
  EXPECT_EQ(model->savedItems().size(), 32u);
}

// A CSV many times what the store keeps is refused as soon as its rows pass the budget, so that
// the refusal costs what the budget does, not what the file does: the rows after that point are
// only counted (a broken row far past it is never read).
TEST_F(CSVTextTest, AHugeCSVIsRefusedOnceItsRowsPassTheBudget) {
  store({row("kept"), row("u7")});
  std::string text = "imdb,tmdb,csfd,trakt,url,title,status,error\n";
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(i);
    text += "tt" + n + "," + n + ",,,u" + n + ",\"Title " + n + ", Part Two\",,\n";
    if (i % 1000 == 0) text += " , ,\"\",\n";  // rows of empty cells are no rows
  }
  // A budget of about the text's first thousand rows.
  auto lines = VM::nonBlankLines(text);
  lines.resize(1002);
  auto o = options();
  o.rowsTreeBudget = platform::jsonTreeBytes(platform::encodeText(VM::parseCSV(lines).items));
  model = CSVImportViewModel::make({}, o);
  const auto before = defaults->value(CSVImportViewModel::kStoreKey);
  text += "tt9,not-a-number,,,broken\n";
  process(text);
  const auto figures = tooLarge();
  ASSERT_TRUE(figures) << model->alertMessage.substr(0, 200);
  EXPECT_GE(figures->first, 900);
  EXPECT_LE(figures->first, 1000);
  // Every row of the text, the broken one included, and the stored row it does not update.
  EXPECT_EQ(figures->second, 60002);
  EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey), before);
}

// A CSV read while an import runs would be lost when the run writes its rows back: it is
// refused, the viewer is told, and the busy state of the reading ends.
TEST_F(CSVTextTest, ACSVIsRefusedWhileAnImportRuns) {
  const std::string refused =
      "The CSV text was not read because an import is running. Read it again once the import has finished or has "
      "been stopped.";
  const std::string text = "imdb,tmdb,csfd,trakt,url\ntt1,1,,,new\n";
  makeModel();
  // The run under way when the text is read, and a run started during the reading's pause.
  for (bool runFirst : {true, false}) {
    const std::string first = runFirst ? "a1" : "b1", second = runFirst ? "a2" : "b2";
    store({row(first), row(second)});
    model->csvText = text;
    model->showAlert = false;
    if (runFirst) model->startImport();
    ASSERT_TRUE(imports.waitForStarts(runFirst ? 2 : 0));
    model->processCSV();
    if (!runFirst) model->startImport();
    ASSERT_TRUE(eventually([&] { return model->showAlert; })) << runFirst;
    EXPECT_EQ(model->alertMessage, refused) << runFirst;
    EXPECT_FALSE(model->isProcessing) << runFirst;
    ASSERT_TRUE(model->isImportRunning());
    ASSERT_EQ(model->savedItems().size(), 2u);
    EXPECT_EQ(model->savedItems()[0].url, first);
    for (const auto& url : {first, second}) imports.finish(url);
    ASSERT_TRUE(eventually([&] { return !model->isImportRunning(); }));
    ASSERT_TRUE(defaults->flush());
  }
  // Once the run has ended the same text is read.
  process(text);
  EXPECT_EQ(model->alertMessage, "1 new items added");
  EXPECT_EQ(model->savedItems().size(), 3u);
}

TEST_F(CSVTextTest, ExportReadsBackAsTheSameRows) {
  CSVMediaItem tricky("tt,1", 7, -3, 9, "https://webshare.cz/#/file/ab,c", "He said \"hi\",\nthen left",
                      false, "line one\r\nline two, \"quoted\"", false, std::nullopt);
  CSVMediaItem plain("tt2", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, true, std::nullopt, false,
                     std::nullopt);
  CSVMediaItem running(std::nullopt, 5, std::nullopt, std::nullopt, "p", "P", false, std::nullopt, true,
                       std::nullopt);
  makeModel();  // the start-up reset would take the processing flag away
  store({tricky, plain, running});
  const std::string exported = model->exportCSV();
  EXPECT_EQ(VM::escapeCSVField("a\nb"), "\"a\nb\"");
  EXPECT_EQ(VM::escapeCSVField("a\rb"), "\"a\rb\"");
  EXPECT_EQ(VM::escapeCSVField("\"x\""), "\"\"\"x\"\"\"");

  model->clearAllData();
  process(exported);
  auto back = model->savedItems();
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[0].ids.sameFields(tricky.ids));
  EXPECT_EQ(back[0].url, tricky.url);
  EXPECT_EQ(back[0].title, "He said \"hi\",\nthen left");
  EXPECT_EQ(back[0].errorMsg, "line one\r\nline two, \"quoted\"");
  EXPECT_TRUE(back[1].ids.sameFields(plain.ids));
  EXPECT_EQ(back[1].url, "");
  EXPECT_TRUE(back[1].isSaved);
  EXPECT_TRUE(back[2].isProcessing);
  EXPECT_EQ(back[2].title, "P");
  EXPECT_EQ(model->exportCSV(), exported);
}

}  // namespace
}  // namespace tavek::csvimport
