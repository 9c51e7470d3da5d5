/*
 * Checks which identifier Device hands out and what it leaves in the keychain. A vendor identifier
 * wins; without one, a new UUID is made, saved in local storage and read back by later instances.
 * The fixture gives each test an empty memory store and a wrapper over it, so a test can count
 * stored items as well as read them. Further tests cover racing threads, a keychain that refuses
 * changes, stored bytes that are not text, and the identifier derived from a machine id file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "accounts/device.hpp"

using namespace tavek::accounts;

namespace {

constexpr auto local = KeychainStorageType::local;

// XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, in upper-case hexadecimal digits.
bool isUpperUuid(const std::string& text) {
  // The length is checked first: 32 digits and 4 dashes make 36. Lower-case digits fail, as does a
  // dash at any other place.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class DeviceTest : public testing::Test {
 protected:
  // Members are initialised in the order they are declared, and the wrapper's initialiser takes
  // store_, so the store has to stay above it.
  std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<KeychainWrapper> keychain_ = std::make_shared<KeychainWrapper>("svc", store_);
  // A source that yields no value, which sends Device down the keychain path.
  static Device::VendorIdentifierSource none() {
    return [] { return std::optional<std::string>(); };
  }
};

TEST_F(DeviceTest, VendorIdentifierWinsAndTouchesNoKeychain) {
  Device device([] { return std::optional<std::string>("11111111-2222-8333-8444-555555555555"); }, keychain_);
  EXPECT_EQ(device.deviceUUIDIdentifier(), "11111111-2222-8333-8444-555555555555");
  EXPECT_EQ(device.deviceUUIDIdentifier(), "11111111-2222-8333-8444-555555555555");
  EXPECT_EQ(store_->itemCount(), 0u);
}

TEST_F(DeviceTest, WithoutVendorIdentifierANewIdentifierIsStoredAndSurvivesARestart) {
  std::string first;
  {
    Device device(none(), keychain_);
    first = device.deviceUUIDIdentifier();
    EXPECT_TRUE(isUpperUuid(first)) << first;
    // Index 14 is the first digit of the third group, where a UUID carries its version; 4 marks a
    // random one.
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(device.deviceUUIDIdentifier(), first);
    EXPECT_EQ(keychain_->load(Device::deviceUUIDKey(), local), first);
    // The identifier belongs to this machine, so no copy may appear in the synchronised storage.
    EXPECT_EQ(keychain_->load(Device::deviceUUIDKey(), KeychainStorageType::iCloud), std::nullopt);
  }
  // A second instance has nothing in memory, so an equal identifier can only have come from the
  // keychain.
  Device restarted(none(), keychain_);
  EXPECT_EQ(restarted.deviceUUIDIdentifier(), first);

  // Once the machine gives a vendor identifier it takes over; the stored item stays.
  Device withVendor([] { return std::optional<std::string>("VENDOR"); }, keychain_);
  // The value is not even shaped like a UUID, which shows that a vendor identifier is passed on
  // unchanged.
  EXPECT_EQ(withVendor.deviceUUIDIdentifier(), "VENDOR");
  EXPECT_EQ(keychain_->load(Device::deviceUUIDKey(), local), first);
}

TEST_F(DeviceTest, ConcurrentFirstReadsAgreeOnOneIdentifier) {
  Device device(none(), keychain_);
  constexpr int threads = 16;
  std::vector<std::string> seen(threads);
  {
    // The jthreads join when this block ends, so the results below are read only after all of them
    // have been written.
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i) {
      // The index is captured by value because the loop goes on changing it. Each thread writes
      // its own element, so the vector needs no lock.
      workers.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = device.deviceUUIDIdentifier(); });
    }
  }
  // A set drops duplicates, so size 1 means that all 16 threads got the same text.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(keychain_->load(Device::deviceUUIDKey(), local), seen[0]);
  EXPECT_EQ(store_->itemCount(), 1u);
}

// A keychain that refuses every write: the identifier is still handed out, and the failure is one
// quoted console line.
class RefusingKeychain : public KeychainWrapper {
 public:
  // Only saving and deleting are overridden. Loads still reach the empty memory store and find
  // nothing, which makes Device create an identifier and try to save it.
  RefusingKeychain() : KeychainWrapper("svc", std::make_shared<MemorySecretStore>()) {}
  void save(const std::string&, const std::string&, KeychainStorageType) override {
    throw KeychainError::unexpectedStatus(-25291);
  }
  void deleteItem(const std::string&, KeychainStorageType) override { throw KeychainError::unexpectedStatus(-25291); }
};

TEST_F(DeviceTest, KeychainFailuresAreReportedAndDoNotStopTheIdentifier) {
  Device device(none(), std::make_shared<RefusingKeychain>());
  testing::internal::CaptureStdout();
  auto id = device.deviceUUIDIdentifier();
  // Saving an absent value is a delete, which is why a delete error is expected for this key.
  device.saveToKeychain(std::nullopt, "k");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(isUpperUuid(id));
  EXPECT_NE(out.find("\"Keychain save error for Device.deviceUUIDIdentifier: unexpectedStatus(-25291)\""),
            std::string::npos) << out;
  EXPECT_NE(out.find("\"Keychain delete error for k: unexpectedStatus(-25291)\""), std::string::npos) << out;
}

TEST_F(DeviceTest, StoredBytesThatAreNotTextReadAsAbsent) {
  // Neither byte can occur in UTF-8. The item exists but does not read as text, so Device has to
  // make a new identifier.
  keychain_->save(Device::deviceUUIDKey(), "\xff\xfe", local);
  Device device(none(), keychain_);
  EXPECT_EQ(device.loadFromKeychain(Device::deviceUUIDKey()), std::nullopt);
  EXPECT_TRUE(isUpperUuid(device.deviceUUIDIdentifier()));
}

TEST(DeviceVendorIdentifierTest, DerivedFromMachineIdWhenItHoldsOne) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  auto dir = std::filesystem::temp_directory_path() / ("tavek-device-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& content) {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << content;
    return (dir / name).string();
  };
  const std::string machineId = "4c8e2d3fbb1a4e0f9d7c6b5a49382716";
  auto a = Device::vendorIdentifier(write("a", machineId + "\n"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(isUpperUuid(*a)) << *a;
  EXPECT_EQ(Device::vendorIdentifier(write("a2", machineId)), a) << "stable across reads and newline-insensitive";
  // This id differs from the first in its leading digit only, and that must be enough to change
  // the result.
  EXPECT_NE(Device::vendorIdentifier(write("b", "0c8e2d3fbb1a4e0f9d7c6b5a49382716\n")), a);
  std::string compact = *a;
  std::erase(compact, '-');
  EXPECT_NE(compact, std::string(machineId.begin(), machineId.end()));

  // Contents that hold no machine id: nothing at all, a word, a text that is too short, and one of
  // the right length whose letters are not hexadecimal digits.
  for (const std::string& bad : {std::string(""), std::string("uninitialized\n"), std::string("xyz"),
                                 std::string(32, 'g')}) {
    EXPECT_EQ(Device::vendorIdentifier(write("bad", bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(Device::vendorIdentifier((dir / "missing").string()), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
