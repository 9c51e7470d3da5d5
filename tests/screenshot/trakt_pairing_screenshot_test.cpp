// The Trakt pairing screen in the real window under Xvfb: the QR code reaches the screen module
// for module, dark on light, where the semantic list says it is.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "support/fake_server.hpp"
#include "trakt/qr_code.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "ui/window_app.hpp"
#include "test_window.hpp"

namespace tavek {
namespace {

// Drives the pairing view against a local server that hands out a fixed user code, then compares
// the drawn QR code with a freshly computed one, pixel by pixel. The shared settings, keychain and
// service address are replaced before the view exists, since they are process-wide. Frames are
// rendered by hand until the image element appears; its rectangle then tells where to sample the
// pixels read back.
TEST(Screenshot, TraktPairingShowsAReadableQrCode) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto home = std::filesystem::temp_directory_path() / ("tavek-shot-trakt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  platform::DefaultsStore::resetSharedForTesting((home / "defaults.json").string());
  accounts::KeychainWrapper::setShared(
      std::make_shared<accounts::KeychainWrapper>("test.shot", std::make_shared<accounts::MemorySecretStore>()));
  test::FakeServer server;
  // An interval of 600 s outlasts the 10 s wait below, so no poll for a token falls due; the
  // server is given no reply for one.
  server.on("POST", "/oauth/device/code",
            test::FakeReply::json(R"({"device_code": "d", "user_code": "9F3K2LQX", "verification_url":
                                     "https://trakt.tv/activate", "expires_in": 600, "interval": 600})"));
  auto config = platform::Config::defaults();
  platform::ServiceConfig trakt;
  trakt.baseUrl = server.baseUrl();
  trakt.allowPlainHttp = true;
  config.setService("trakt", trakt);
  platform::Config::setShared(config);
  trakt::TraktClientInfo::setClientCredentials("shot-client-id", "shot-client-secret");  // pairing needs one

  ui::WindowOptions options;
  options.windowed = true;
  std::string noDisplay;
  auto window = test::openTestWindow(options, noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  auto view = std::make_shared<trakt::TraktPairingView>(
      std::make_shared<trakt::TraktTVLoginService>(std::make_shared<trakt::TraktService>()));
  window->setRoot(view);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Holds a copy of the element, so the rectangle stays usable after later frames.
  std::optional<ui::Element> qr;
  while (!qr && std::chrono::steady_clock::now() < deadline) {
    window->renderFrame();
    for (const auto& e : window->runtime().elements()) {
      if (e.role == ui::Role::image && e.label == "QR code") qr = e;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(qr) << "the code never arrived";
  window->renderFrame();
  int width = 0, height = 0;
  const auto pixels = window->readPixels(width, height);
  ASSERT_GT(width, 0);
  // Saved ahead of the comparison, so a mismatch still leaves a picture to look at.
  if (const char* out = std::getenv("TAVEK_SCREENSHOT")) {
    stbi_write_png(out, width, height, 4, pixels.data(), width * 4);
  }

  const auto modules = *trakt::qrModules("https://trakt.tv/activate/9F3K2LQX");
  const double scaleX = width / static_cast<double>(ui::kDisplayWidth);
  const double scaleY = height / static_cast<double>(ui::kDisplayHeight);
  // Takes the rectangle to span the modules alone: a quiet margin inside it would shift every
  // sample.
  const double moduleSide = qr->rect.w / modules.size;
  int mismatches = 0;
  for (int row = 0; row < modules.size; ++row) {
    for (int column = 0; column < modules.size; ++column) {
      // Samples the module's centre, away from blurred edges, then scales display units to pixels:
      // with x 100, side 10, column 2 and scale 0.5, (100 + 25) * 0.5 gives pixel 62.
      const int x = static_cast<int>((qr->rect.x + (column + 0.5) * moduleSide) * scaleX);
      const int y = static_cast<int>((qr->rect.y + (row + 0.5) * moduleSide) * scaleY);
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      // Values from 64 to 192 are neither dark nor light, so a grey module mismatches whichever it
      // should be.
      const bool dark = pixels[i] < 64 && pixels[i + 1] < 64 && pixels[i + 2] < 64;
      const bool light = pixels[i] > 192 && pixels[i + 1] > 192 && pixels[i + 2] > 192;
      if (modules.isDark(column, row) ? !dark : !light) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);

  view->onDisappear();
  window.reset();
  // Later tests in this process must not inherit the in-memory keychain or the address of a server
  // that ends with this test.
  accounts::KeychainWrapper::setShared(nullptr);
  platform::Config::setShared(platform::Config::defaults());
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tavek
