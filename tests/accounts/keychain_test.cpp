/*
 * Checks the credential store from the back ends up to the shared wrapper. One parametrised suite
 * runs the same behaviour against a memory, a deferred, a file and a Secret Service store: the
 * fixture builds the store, puts a KeychainWrapper with a service name of its own over it, and
 * afterwards deletes the keys registered through key(). The tests after it cover what belongs to
 * one store, such as waiting for a choice, file permissions, damaged files and symbolic links. The
 * fallback tests run in child processes because they change the environment and the process-wide
 * shared wrapper.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/temp_home.hpp"

using namespace tavek::accounts;

namespace {

constexpr auto local = KeychainStorageType::local;
constexpr auto iCloud = KeychainStorageType::iCloud;

// Only the exact value "1" counts. The pointer is tested first because building a std::string from
// null is undefined.
bool secretServiceExpected() {
  const char* flag = std::getenv("TAVEK_SECRET_SERVICE_EXPECTED");
  return flag && std::string(flag) == "1";
}

// Every behaviour runs against both back ends. The Secret Service runs only inside the throw-away
// keyring of scripts/with-keyring (never against a developer's own keyring); there it must answer.
class KeychainBackendTest : public testing::TestWithParam<std::string> {
 protected:
  // The test parameter names the back end; a name not matched by the earlier branches ends up at
  // the Secret Service.
  void SetUp() override {
    if (GetParam() == "memory") {
      store_ = std::make_shared<MemorySecretStore>();
    } else if (GetParam() == "deferred") {
      // The store chosen here is again a memory store, so a result that differs from the "memory"
      // run can only come from the deferral.
      store_ = std::make_shared<DeferredSecretStore>([] { return std::make_shared<MemorySecretStore>(); });
    } else if (GetParam() == "file") {
      store_ = std::make_shared<FileSecretStore>((home_.root() / "data" / "tavek" / "secrets.json").string());
    } else {
      // The skip returns from SetUp at once and leaves keychain_ null, which TearDown has to allow
      // for.
      if (!secretServiceExpected()) GTEST_SKIP() << "runs inside scripts/with-keyring (TAVEK_SECRET_SERVICE_EXPECTED=1)";
      tavek::platform::console::Text error;
      store_ = makeSecretServiceStore(&error);
      // Once the environment promises a Secret Service, its absence is a failure and not a skip;
      // otherwise a broken set-up would pass unnoticed.
      ASSERT_TRUE(store_) << "TAVEK_SECRET_SERVICE_EXPECTED=1 but the Secret Service does not answer: " << error.str();
      ASSERT_TRUE(store_->isPersistent());
    }
    // Parallel test processes share the keyring: each test gets a service name of its own.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // For a parametrised test the name includes the back end, so process 4711 gets something like
    // "org.tavek.test.4711.TypedAccessorsReadBackWhatTheyStore/file".
    service_ = std::string("org.tavek.test.") + std::to_string(getpid()) + "." + info->name();
    keychain_ = std::make_shared<KeychainWrapper>(service_, store_);
  }

  void TearDown() override {
    // TearDown runs even after SetUp skipped or failed, and then there is no wrapper to clean up
    // with.
    if (!keychain_) return;
    // Each key is deleted from both storages without asking which one the test used. That works
    // because deleting a missing item is not an error, as the first test below checks.
    for (const auto& key : usedKeys_) {
      keychain_->deleteItem(key, local);
      keychain_->deleteItem(key, iCloud);
    }
  }

  // Registers a name for the clean-up and returns it, so it can be used right where an item is
  // written. An item saved under an unregistered name would stay in a real keyring. Registering a
  // name twice is harmless, since the names form a set.
  std::string key(const std::string& name) {
    usedKeys_.insert(name);
    return name;
  }

  // Declared first and so destroyed last: the file store's folder outlives the store that writes
  // to it.
  tavek::testing::TempHome home_;
  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<KeychainWrapper> keychain_;
  std::string service_;
  std::set<std::string> usedKeys_;
};

// Reading or deleting what is not there is quiet, while updating it is an error. Callers that want
// "create or replace" therefore need save().
TEST_P(KeychainBackendTest, MissingKeyIsAbsentForReadsAndDeletesButFailsAnUpdate) {
  auto k = key("Tavek.Missing");
  EXPECT_EQ(keychain_->load(k, local), std::nullopt);
  EXPECT_EQ(keychain_->string(k, iCloud), std::nullopt);
  EXPECT_NO_THROW(keychain_->deleteItem(k, iCloud));
  EXPECT_TRUE(keychain_->accounts("no such label", local).empty());
  // Written as try and catch because both the error's value and its text are checked. FAIL()
  // records a failure and returns without throwing, so the handler below cannot swallow it.
  try {
    keychain_->update(k, "x", iCloud);
    FAIL() << "update of a missing item must fail";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error, KeychainError::unexpectedStatus(-25300));
    EXPECT_STREQ(error.what(), "unexpectedStatus(-25300)");
  }
  EXPECT_EQ(keychain_->load(k, iCloud), std::nullopt) << "a failed update must not create the item";
}

TEST_P(KeychainBackendTest, SavingTwiceKeepsOneItemWithTheLatestValueAndItsLabel) {
  auto k = key("Tavek.WebshareUsername");
  keychain_->save(k, "first", std::string("Tavek accounts"), iCloud);
  keychain_->save(k, "second", iCloud);  // no label: the item keeps its label
  EXPECT_EQ(keychain_->load(k, iCloud), "second");
  // The lookup goes by label and returns account names. Comparing with a list of exactly one name
  // also shows that the second save made no duplicate.
  EXPECT_EQ(keychain_->accounts("Tavek accounts", iCloud), std::vector<std::string>{k});
  // An update that brings a label moves the item: it is found under the new label and no longer
  // under the old one.
  keychain_->update(k, "third", std::string("Renamed"), iCloud);
  EXPECT_EQ(keychain_->string(k, iCloud), "third");
  EXPECT_TRUE(keychain_->accounts("Tavek accounts", iCloud).empty());
  EXPECT_EQ(keychain_->accounts("Renamed", iCloud), std::vector<std::string>{k});
  keychain_->deleteItem(k, iCloud);
  EXPECT_EQ(keychain_->load(k, iCloud), std::nullopt) << "one delete must leave no second copy behind";
}

// The storage is part of an item's identity. The same key, service and label may exist once in
// each storage, and changing one item leaves the other alone.
TEST_P(KeychainBackendTest, LocalAndSynchronisedItemsAreIndependent) {
  auto k = key("Device.deviceUUIDIdentifier");
  keychain_->save(k, "on this box", std::string("L"), local);
  EXPECT_EQ(keychain_->load(k, iCloud), std::nullopt);
  keychain_->save(k, "everywhere", std::string("L"), iCloud);
  EXPECT_EQ(keychain_->load(k, local), "on this box");
  EXPECT_EQ(keychain_->load(k, iCloud), "everywhere");
  EXPECT_EQ(keychain_->accounts("L", local), std::vector<std::string>{k});
  keychain_->deleteItem(k);  // local is the default storage of delete
  EXPECT_EQ(keychain_->load(k, local), std::nullopt);
  EXPECT_EQ(keychain_->load(k, iCloud), "everywhere");
  // The synchronised item still exists at this point, so the error shows that an update does not
  // turn to the other storage when its own has no item.
  EXPECT_THROW(keychain_->update(k, "x", local), KeychainError);
}

TEST_P(KeychainBackendTest, AnyBytesRoundTripAndTextReadsRejectInvalidUtf8) {
  // The length is given because the bytes include zeros: built from the pointer alone, the string
  // would end after its first byte.
  const std::string binary("\xff\x00\xfe\x80 \xc3\x28\x00", 8);
  auto k = key("Tavek.Binary");
  keychain_->save(k, binary, local);
  EXPECT_EQ(keychain_->load(k, local), binary);
  try {
    (void)keychain_->string(k, local);
    FAIL() << "non-UTF-8 bytes must not read as text";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.errorCase(), KeychainError::Case::invalidItemFormat);
  }
  EXPECT_EQ(keychain_->load(k, local), binary) << "a failed read leaves the item as it was";
  // set() takes text and checks it before storing, while save() above accepted arbitrary bytes.
  // This pair is an overlong form, which strict UTF-8 forbids even though its lead and
  // continuation bits look right.
  EXPECT_THROW(keychain_->set(std::string("\xc0\xaf"), key("Tavek.Overlong"), std::nullopt, local), KeychainError);

  auto empty = key("Tavek.Empty");
  // The same key first holds an empty text and then one with multi-byte letters, so the
  // replacement is checked as well as the reading.
  keychain_->set("", empty, std::nullopt, iCloud);
  EXPECT_EQ(keychain_->string(empty, iCloud), std::string()) << "an empty value is a value, not an absence";
  keychain_->set("Žluťoučký kůň", empty, std::nullopt, iCloud);
  EXPECT_EQ(keychain_->string(empty, iCloud), "Žluťoučký kůň");
}

// Eight threads save three times each, both to a key they share and to a key of their own.
// Afterwards each own value must be there, and the shared key must be a single item.
TEST_P(KeychainBackendTest, ConcurrentSavesLoseNoCredentialAndLeaveOneItemPerKey) {
  constexpr int threads = 8;
  auto sharedKey = key("Tavek.Shared");
  std::vector<std::string> ownKeys;
  // The keys are registered here, before the threads start, because key() inserts into a std::set
  // without a lock.
  for (int i = 0; i < threads; ++i) ownKeys.push_back(key("Tavek.Own" + std::to_string(i)));
  std::vector<std::string> failures(threads);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i) {
      // An exception that left the thread function would end the whole process, so its text is put
      // into the thread's own slot and checked after the join.
      workers.emplace_back([&, i] {
        try {
          for (int round = 0; round < 3; ++round) {
            keychain_->save(sharedKey, "value" + std::to_string(i), std::string("shared"), iCloud);
            keychain_->save(ownKeys[static_cast<std::size_t>(i)], "own" + std::to_string(i), iCloud);
          }
        } catch (const std::exception& error) {
          failures[static_cast<std::size_t>(i)] = error.what();
        }
      });
    }
  }
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(keychain_->load(ownKeys[static_cast<std::size_t>(i)], iCloud), "own" + std::to_string(i));
  }
  auto value = keychain_->load(sharedKey, iCloud);
  ASSERT_TRUE(value);
  // Which thread saved last is not fixed, so any of value0 to value7 is right. Searching backwards
  // from position 0 finds the prefix only at the very start.
  EXPECT_EQ(value->rfind("value", 0), 0u);
  EXPECT_EQ(keychain_->accounts("shared", iCloud), std::vector<std::string>{sharedKey});
}

// Writes one value of each type and reads it back, then reads a text that fits none of them.
TEST_P(KeychainBackendTest, TypedAccessorsReadBackWhatTheyStore) {
  keychain_->setBool(true, key("b"), std::nullopt, local);
  keychain_->setInteger(-42, key("i"), std::nullopt, local);
  keychain_->setDouble(0.1, key("d"), std::nullopt, local);
  keychain_->setJson(std::vector<int>{1, 2}, key("j"), std::nullopt, local);
  keychain_->set("maybe", key("t"), std::nullopt, local);
  EXPECT_EQ(keychain_->boolValue("b", local), true);
  // A stored text that is not a boolean reads as false and not as absent; the integer and double
  // readers below give no value for the same item. Only a missing key makes boolValue() return
  // nothing.
  EXPECT_EQ(keychain_->boolValue("t", local), false);
  EXPECT_EQ(keychain_->integer("i", local), -42);
  EXPECT_EQ(keychain_->integer("t", local), std::nullopt);
  // One leading plus sign is accepted, but a second sign or a sign without digits is not. "+42"
  // reads as 42, while "+-42" must not slip through as -42.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<long long>>>{
           {"+42", 42}, {"+-42", std::nullopt}, {"-+42", std::nullopt}, {"++42", std::nullopt}, {"+", std::nullopt}}) {
    keychain_->set(text, key("n"), std::nullopt, local);
    EXPECT_EQ(keychain_->integer("n", local), expected) << text;
  }
  // The comparison is exact, so the stored form has to keep enough digits to give back the very
  // same double.
  EXPECT_EQ(keychain_->doubleValue("d", local), 0.1);
  EXPECT_EQ(keychain_->doubleValue("t", local), std::nullopt);
  EXPECT_EQ(keychain_->json<std::vector<int>>("j", local), (std::vector<int>{1, 2}));
  EXPECT_EQ(keychain_->boolValue(key("none"), local), std::nullopt);
}

// The last argument turns the parameter into the end of the test's name, so a new back end needs a
// unique name made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainBackendTest, testing::Values("memory", "deferred", "file", "secretService"),
                         [](const auto& info) { return info.param; });

// The test holds the choice back with a promise, so it can look at the store before, during and
// after the moment the real one is known.
TEST(DeferredSecretStore, ReadsBeforeTheChoiceWaitForItAndReachTheChosenStore) {
  const KeychainItemKey key{"org.tavek.test", "user", local};
  auto chosen = std::make_shared<MemorySecretStore>();
  // Written straight to the chosen store, so a later read through the deferred store can find it
  // only by having been passed on.
  chosen->save(key, "secret", std::nullopt);
  std::promise<void> answer;
  // The future is shared because the lambda goes into a std::function, which needs something
  // copyable, and a plain future can only be moved.
  auto answered = answer.get_future().share();
  auto store = std::make_shared<DeferredSecretStore>([answered, chosen] {
    answered.wait();
    return chosen;
  });
  std::promise<void> notify;
  auto notified = notify.get_future();
  // Registered while the choice is still open, so the callback has to be kept until then. It must
  // run once only: setting the promise a second time would throw.
  store->whenChosen([&] { notify.set_value(); });
  EXPECT_FALSE(store->isChosen());

  // The launch policy forces a thread of its own. Without it the load could be put off until
  // get(), and the wait below would report "deferred" instead of a timeout.
  auto read = std::async(std::launch::async, [&] { return store->load(key); });
  // A timeout is the wanted result: the load is still blocked and has not answered "no such item"
  // from a store that is not chosen yet.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  answer.set_value();
  EXPECT_EQ(read.get(), std::optional<std::string>("secret"));
  EXPECT_TRUE(store->isChosen());
  // Told on the choosing thread, which may still be waking the readers.
  EXPECT_EQ(notified.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // Two items in the chosen store, the one from the start and this one, show that writes go
  // through as well.
  store->save({"org.tavek.test", "other", local}, "second", std::string("label"));
  EXPECT_EQ(chosen->itemCount(), 2u);
  bool runAtOnce = false;
  // With the choice already made, the callback runs inside this call. The plain bool relies on
  // that, as nothing here waits for another thread.
  store->whenChosen([&] { runAtOnce = true; });
  EXPECT_TRUE(runAtOnce);
}

TEST(DeferredSecretStore, AFailedChoiceKeepsSecretsInMemory) {
  // The choice can fail in two ways, by throwing or by returning null, and both must end in the
  // same state: items are kept and read, and the store says that it is not persistent.
  for (bool throws : {true, false}) {
    DeferredSecretStore store([throws]() -> std::shared_ptr<SecretStore> {
      if (throws) throw std::runtime_error("no bus");
      return nullptr;
    });
    const KeychainItemKey key{"org.tavek.test", "user", iCloud};
    store.save(key, "secret", std::nullopt);
    EXPECT_EQ(store.load(key), std::optional<std::string>("secret")) << throws;
    EXPECT_FALSE(store.isPersistent());
  }
}

// Returns the bytes as they are, without newline translation. A file that cannot be opened gives
// an empty string.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The secrets file outlives the store, keeps to its owner, and never loses what it holds.
TEST(FileSecretStoreTest, ItemsSurviveARestartInAPrivateFile) {
  tavek::testing::TempHome home;
  const auto folder = home.root() / "data" / "tavek";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);  // a folder made earlier, open to all
  const auto path = folder / "secrets.json";
  // Six bytes with an invalid UTF-8 byte, a zero and two quotes, which a JSON file cannot hold as
  // plain text without some encoding. The length is given because of the zero.
  const std::string binary("\xff\x00 \"x\"", 6);
  // Left by a write that a kill -9 cut short in an earlier run; beside it the user's own file by
  // the name older writes gave their temporaries, and a second name of the user's notes: theirs.
  const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"secrets.json.tavek-tmp-Ab12Cd", "secrets.json.tmp-Ab12Cd", "notes.txt"}) {
    std::ofstream(folder / name) << R"({"items": [)";
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The time is set back an hour so that the files look like leftovers and not like a write that
    // is going on now.
    std::filesystem::last_write_time(folder / name, earlier);
  }
  // This name fits the pattern of the store's temporaries, yet it is a second link to the user's
  // notes. The name alone must therefore not be enough to delete it.
  std::filesystem::create_hard_link(folder / "notes.txt", folder / "secrets.json.tavek-tmp-n0tes1");
  {
    // The wrapper and its store go away at the end of this block, so what is read further down
    // comes from the file.
    KeychainWrapper keychain("org.tavek.test", std::make_shared<FileSecretStore>(path.string()));
    keychain.save("Tavek.WebsharePassword", "hunter2", local);
    keychain.save("Tavek.Binary", binary, std::string("L"), iCloud);
    keychain.save("Tavek.Gone", "x", local);
    keychain.deleteItem("Tavek.Gone", local);
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The folder was open to all when the store first saw it, so an existing folder has to be
  // tightened too, and not just a new one.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "secrets.json", "secrets.json.tavek-tmp-n0tes1",
                                            "secrets.json.tmp-Ab12Cd"}))
      << "no temporary file is left behind, nor an old one kept, and nothing of the user's goes";

  KeychainWrapper again("org.tavek.test", std::make_shared<FileSecretStore>(path.string()));
  EXPECT_EQ(again.load("Tavek.WebsharePassword", local), "hunter2");
  EXPECT_EQ(again.load("Tavek.Binary", iCloud), binary);
  // The storage is written to the file with the item: a synchronised item must not come back as a
  // local one.
  EXPECT_EQ(again.load("Tavek.Binary", local), std::nullopt);
  EXPECT_EQ(again.accounts("L", iCloud), std::vector<std::string>{"Tavek.Binary"});
  EXPECT_EQ(again.load("Tavek.Gone", local), std::nullopt);
}

TEST(FileSecretStoreTest, ADamagedFileIsKeptAsideAndAFailedWriteKeepsNothing) {
  tavek::testing::TempHome home;
  const auto folder = home.root() / "data" / "tavek";
  std::filesystem::create_directories(folder);
  const auto path = folder / "secrets.json";
  // Two kinds of damage. The first text has something after the JSON ends and so does not parse;
  // the second is well-formed, but its item names an unknown storage. Both must be treated as a
  // damaged file and not as an empty one.
  for (const std::string& damaged : {std::string("{\"items\": [{\"service\": 1}]} token-abc"),
                                    std::string(R"({"items": [{"service": "s", "account": "a", "storage": "x", "label": "", "data": ""}]})")}) {
    SCOPED_TRACE(damaged);
    // Starts each round with an empty folder, so that the count of kept copies below belongs to
    // this round alone.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    { std::ofstream(path) << damaged; }
    ::testing::internal::CaptureStdout();
    auto store = std::make_shared<FileSecretStore>(path.string());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kept as"), std::string::npos) << out;
    EXPECT_EQ(out.find("token-abc"), std::string::npos) << "the file's text is never printed";
    KeychainWrapper keychain("s", store);
    // The store has to be usable after the damage, and this save must not touch the copy that was
    // set aside.
    keychain.save("a", "new", local);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("secrets.json.corrupt-", 0) == 0) {
        ++kept;
        // The copy has to match byte for byte, so that nothing in the damaged file is lost.
        EXPECT_EQ(fileText(entry.path()), damaged);
      }
    }
    EXPECT_EQ(kept, 1);
  }

  // A write that fails (the file's place is taken by a folder) is an error and changes nothing.
  std::filesystem::remove_all(folder);
  auto store = std::make_shared<FileSecretStore>(path.string());
  KeychainWrapper keychain("s", store);
  keychain.save("a", "first", local);
  std::filesystem::remove(path);
  // A file cannot take the place of a folder, and the inner folder keeps this one from being empty
  // and easily removed. Writes fail here whatever rights the test runs with.
  std::filesystem::create_directories(path / "blocker");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(keychain.save("a", "second", local), KeychainError);
  EXPECT_THROW(keychain.deleteItem("a", local), KeychainError);
  ::testing::internal::GetCapturedStdout();
  // The value in memory must go back to the last one that reached the file. Otherwise the program
  // would show a secret that is gone after a restart.
  EXPECT_EQ(keychain.load("a", local), "first");
}

// A secrets file that is a symbolic link (to a file or to nothing) is never replaced by a plain
// file nor written through: the secrets at its target would be left behind, stale. Its secrets
// still read; a change is refused with one console line and not kept.
TEST(FileSecretStoreTest, ASymbolicLinkIsNeitherWrittenThroughNorReplaced) {
  tavek::testing::TempHome home;
  const auto folder = home.root() / "data" / "tavek";
  std::filesystem::create_directories(folder);
  const auto path = folder / "secrets.json";
  const auto target = home.root() / "elsewhere.json";
  // The target is written by a store of its own, a temporary that is gone after this statement, so
  // the link later leads to a genuine secrets file.
  FileSecretStore(target.string()).save({"s", "a", local}, "old", std::nullopt);
  const std::string before = fileText(target);
  // The order matters: the second round deletes the target for good, so the round that reads
  // through the link has to come first.
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a secrets file");
    if (dangling) std::filesystem::remove(target);
    // remove() acts on the link and not on what it points to. In the first round there is nothing
    // to remove, which is not an error.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    KeychainWrapper keychain("s", std::make_shared<FileSecretStore>(path.string()));
    EXPECT_EQ(keychain.load("a", local), dangling ? std::nullopt : std::optional<std::string>("old"));
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(keychain.save("a", "new secret", local), KeychainError);
    // Behind a dangling link there is no item, and deleting a missing item changes nothing, so a
    // refusal is expected only while the target exists.
    if (!dangling) {
      EXPECT_THROW(keychain.deleteItem("a", local), KeychainError);
    }
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(path.string() + " is a symbolic link"), std::string::npos) << console;
    EXPECT_EQ(console.find("new secret"), std::string::npos) << console;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(keychain.load("a", local), dangling ? std::nullopt : std::optional<std::string>("old"));
    if (dangling) {
      // The refused save must not have created the target through the link either.
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      EXPECT_EQ(fileText(target), before);
    }
  }
}

TEST(KeychainWrapperTest, CredentialsComeFromTextInternetPasswordsOfTheServer) {
  auto store = std::make_shared<MemorySecretStore>();
  // Three of the four entries belong to the server asked for. internetPasswords() returns two of
  // them, and credentials() only the one that has both an account and a password that is text.
  store->addInternetPassword({{"server", "example.org"}, {"account", "eva"}}, "pw");
  store->addInternetPassword({{"server", "example.org"}}, "no account");
  store->addInternetPassword({{"server", "example.org"}, {"account", "bin"}}, "\xff");
  store->addInternetPassword({{"server", "other.org"}, {"account", "x"}}, "y");
  KeychainWrapper keychain("svc", store);
  EXPECT_EQ(keychain.internetPasswords("example.org").size(), 2u);
  EXPECT_EQ(keychain.credentials("example.org"),
            (std::vector<std::pair<std::string, std::string>>{{"eva", "pw"}}));
}

// The callback gets a credential, an error, or neither. The last case stands for a sign-in that
// succeeded with something other than a password, so a receiver must not take a missing credential
// for a failure.
TEST(KeychainWrapperTest, SharedCredentialsDelegateHandsOnAPasswordOrTheError) {
  std::vector<std::pair<std::optional<PasswordCredential>, std::exception_ptr>> calls;
  const SharedCredentialsDelegate delegate([&](std::optional<PasswordCredential> credential, std::exception_ptr error) {
    calls.emplace_back(std::move(credential), error);
  });
  delegate.didCompleteWithAuthorization({PasswordCredential{"viewer", "secret"}});
  delegate.didCompleteWithAuthorization({CredentialAuthorization::OtherCredential{}});
  delegate.didCompleteWithError(std::make_exception_ptr(KeychainError::unexpectedStatus(-128)));

  // A fatal check, since the lines below index the list and would read past its end if a call were
  // missing.
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_TRUE(calls[0].first);
  EXPECT_EQ(calls[0].first->user, "viewer");
  EXPECT_EQ(calls[0].first->password, "secret");
  EXPECT_FALSE(calls[0].second);
  EXPECT_FALSE(calls[1].first);
  EXPECT_FALSE(calls[1].second);
  EXPECT_FALSE(calls[2].first);
  EXPECT_THROW(std::rethrow_exception(calls[2].second), KeychainError);
  // Checked by the compiler: a delegate cannot be created without the callback it reports to.
  static_assert(!std::is_default_constructible_v<SharedCredentialsDelegate>);
}

TEST(KeychainWrapperTest, ErrorsDescribeThemselvesByCaseName) {
  // The status appears in brackets after the case name. Console lines about keychain failures
  // quote this text, so changing the format changes them too.
  EXPECT_STREQ(KeychainError::unexpectedStatus(-25299).what(), "unexpectedStatus(-25299)");
  EXPECT_STREQ(KeychainError::invalidItemFormat().what(), "invalidItemFormat");
  EXPECT_STREQ(KeychainError(KeychainError::Case::unsupportedPlatform).what(), "unsupportedPlatform");
}

TEST(KeychainWrapperTest, SharedWrapperUsesTheApplicationIdentifierAndCanBeReplaced) {
  auto replacement = std::make_shared<KeychainWrapper>("test", std::make_shared<MemorySecretStore>());
  KeychainWrapper::setShared(replacement);
  EXPECT_EQ(KeychainWrapper::shared(), replacement);
  // The shared wrapper is process-wide. Null drops the replacement, so that later tests in this
  // process do not get it.
  KeychainWrapper::setShared(nullptr);
}

// Without a Secret Service the keychain falls back to memory and says so exactly once, in words:
// where there is no session bus at all (the program then sets an address that stands for none),
// the line says that, not what the bus library makes of that address; where a bus was named but
// nobody listens there, the line names the address it tried.
TEST(KeychainFallbackDeathTest, NoSecretServiceMeansMemoryAndOneConsoleLine) {
  // In this style the child runs the test program anew up to the death test instead of just
  // forking, so it does not inherit a process whose other threads have vanished.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each address is paired with the words the console line must begin with. The first text stops
  // after "Could not connect: " because what follows is the system's own wording.
  const std::pair<const char*, const char*> buses[] = {
      {"unix:path=/nonexistent/tavek-bus",
       "No Secret Service answers (no session bus answers at unix:path=/nonexistent/tavek-bus: Could not connect: "},
      {noSessionBusAddress, "No Secret Service answers (there is no D-Bus session bus): "},
  };
  for (const auto& [address, reason] : buses) {
    // The block runs in the child, so the changed variables and the shared wrapper never reach
    // this process. Dropping the first wrapper and asking again proves that the line is not
    // repeated. DISPLAY is unset because D-Bus can also find or start a session bus through X11.
    // On failure the child writes the captured console to stderr, where the report shows it.
    EXPECT_EXIT(
        {
          setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
          unsetenv("DISPLAY");
          testing::internal::CaptureStdout();
          auto first = KeychainWrapper::shared();
          KeychainWrapper::setShared(nullptr);
          auto second = KeychainWrapper::shared();
          second->save("Tavek.Key", "secret-value", local);
          bool remembered = second->load("Tavek.Key", local) == "secret-value";
          std::string out = testing::internal::GetCapturedStdout();
          std::size_t lines = 0;
          for (char c : out) lines += c == '\n';
          bool ok = remembered && !first->store()->isPersistent() && lines == 1 && out.rfind(reason, 0) == 0 &&
                    out.find("kept for this run only") != std::string::npos &&
                    out.find("set \"secretStore\" to \"file\" in config.json") != std::string::npos &&
                    out.find("disabled") == std::string::npos && out.find("secret-value") == std::string::npos;
          std::fprintf(stderr, "%s", ok ? "fallback-ok" : out.c_str());
          // std::exit() skips the locals' destructors: drop them so that the default store (and the
          // thread that chose it) goes with the statics.
          first.reset();
          second.reset();
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "fallback-ok")
        << address;
  }
}

// With the file chosen in config.json, a box without a Secret Service remembers sign-ins.
TEST(KeychainFallbackDeathTest, NoSecretServiceWithTheFileChoiceKeepsSecretsInTheFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test from its start and so makes a home of its own. As std::exit() skips
  // this object's destructor there, the block removes the folder itself.
  tavek::testing::TempHome home;
  // Setting the configuration comes before the first shared(), which picks the store. A second
  // FileSecretStore on the same path then reads the secret back, which proves that it reached the
  // disk and not just the first store's memory.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavek-bus", 1);
        unsetenv("DISPLAY");
        auto config = tavek::platform::Config::defaults();
        config.secretStore = tavek::platform::SecretStoreChoice::file;
        tavek::platform::Config::setShared(config);
        testing::internal::CaptureStdout();
        auto keychain = KeychainWrapper::shared();
        keychain->save("Tavek.Key", "secret-value", local);
        std::string out = testing::internal::GetCapturedStdout();
        const auto path = home.root() / "data" / "tavek" / "secrets.json";
        FileSecretStore reread(path.string());
        bool ok = keychain->store()->isPersistent() && reread.load({applicationIdentifier, "Tavek.Key", local}) ==
                                                           std::optional<std::string>("secret-value") &&
                  out.find(path.string()) != std::string::npos && out.find("secret-value") == std::string::npos;
        std::fprintf(stderr, "%s", ok ? "file-ok" : out.c_str());
        std::filesystem::remove_all(home.root());
        keychain.reset();  // as above: std::exit() would keep it, and its store's thread, alive
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "file-ok");
}

// Strict means more than matching bit patterns. Overlong forms, surrogates, values above U+10FFFF,
// a sequence cut short and a lone continuation byte must all be refused, while the empty text and
// one with a zero byte inside are valid.
TEST(Utf8Test, ValidatesStrictly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},           {"plain", true},        {"\xc5\xbd", true},       {"\xf0\x9f\x8e\xac", true},
      {"\xc0\xaf", false},  {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},
      {"\x80", false},      {std::string("a\0b", 3), true},
  };
  // PrintToString writes unprintable bytes as escapes, so a failing case can be read in the report
  // even when it is not valid text.
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace
