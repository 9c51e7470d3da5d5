#include "trakt/trakt_pairing_view.hpp"

#include <algorithm>

#include "platform/localization.hpp"
#include "ui/widgets.hpp"

namespace tavek::trakt {

namespace {

constexpr float kSpacing = 30;
constexpr float kQrSide = 300;
constexpr float kStatusPadding = 50;
constexpr float kRetryWidth = 300;
constexpr float kSpinnerSize = 48;

const ui::TextOptions codeText() {
  ui::TextOptions options(ui::TextStyle::title);
  return options.sized(48).weighted(ui::Weight::bold).colored(ui::Color::primary()).aligned(ui::Align::centre);
}
const ui::TextOptions timeText() {
  ui::TextOptions options(ui::TextStyle::title3);
  return options.sized(32).weighted(ui::Weight::regular).colored(ui::Color::primary()).aligned(ui::Align::centre);
}
const ui::TextOptions statusText() {
  ui::TextOptions options(ui::TextStyle::footnote);
  return options.weighted(ui::Weight::regular).colored(ui::Color::primary()).aligned(ui::Align::centre);
}

}  // namespace

TraktPairingView::TraktPairingView(std::shared_ptr<TraktTVLoginService> loginService,
                                   TraktPairingViewModel::Options options)
    : viewModel_(std::make_unique<TraktPairingViewModel>(std::move(loginService), std::move(options))) {}

void TraktPairingView::onAppear() { viewModel_->startPairing(); }

void TraktPairingView::onDisappear() { viewModel_->stopPairing(); }

void TraktPairingView::body() {
  auto& model = *viewModel_;
  // Pushed over the settings, the screen is a page of the style like any other: a fixed black
  // one would sit under the light style's dark focus plate, which would vanish on it.
  ui::fillBackground(ui::Color::background());

  const ui::Vec2 origin = ui::cursor();
  const float width = std::max(ui::availableWidth(), kQrSide);
  const float statusWidth = std::max(width - 2 * kStatusPadding, 1.0f);
  const std::string code = model.pairingCode.value_or("");
  const std::string time = model.formattedTimeRemaining();
  const bool showQr = model.qrCodeImage.has_value();
  // Retry stays while the attempt it started asks for a code: its focus stays with it, and a
  // second press meets a busy button rather than whatever the focus would have moved to.
  const bool showRetry = model.canRetry() || model.isRetrying();
  // The code request may take many seconds: the screen shows that it works, with the spinner a
  // busy Play turns. A busy Retry turns its own, so the screen adds none then.
  const bool waiting = model.isRequestingCode() && !model.isRetrying();
  const std::string retry = platform::localized("Retry");

  // The stack is centred vertically in the space below the cursor.
  const auto lineHeight = [](const std::string& text, const ui::TextOptions& options, float wrap) {
    return ui::measureText(text.empty() ? " " : text, ui::TextOptions(options).wrapped(wrap)).y;
  };
  // A busy Retry's attempt says so in the status line, in the room the words before it had: the
  // stack keeps its place until the attempt ends.
  float statusHeight = lineHeight(model.statusMessage, statusText(), statusWidth);
  if (model.isRetrying())
    statusHeight = std::max(statusHeight, heldStatusHeight_);
  else
    heldStatusHeight_ = statusHeight;
  float height = lineHeight(code, codeText(), width) + kSpacing + lineHeight(time, timeText(), width) + kSpacing +
                 statusHeight;
  if (showQr) height += kQrSide + kSpacing;
  if (waiting) height += kSpinnerSize + kSpacing;
  if (showRetry) height += kSpacing + ui::measureText(retry, ui::TextStyle::headline).y + 40;
  const float available = ui::safeArea().bottom() - origin.y;
  float y = origin.y + std::max(0.0f, (available - height) / 2);

  auto place = [&](float x) { ui::setCursor({x, y}); };
  place(origin.x);
  y += ui::text(code, ui::TextOptions(codeText()).wrapped(width)).h + kSpacing;
  place(origin.x);
  y += ui::text(time, ui::TextOptions(timeText()).wrapped(width)).h + kSpacing;
  if (showQr) {
    place(origin.x + (width - kQrSide) / 2);
    ui::pixelImage("QR code", *model.qrCodeImage, {kQrSide, kQrSide});
    y += kQrSide + kSpacing;
  }
  if (waiting) {
    place(origin.x + (width - kSpinnerSize) / 2);
    ui::spinner({}, kSpinnerSize);
    y += kSpinnerSize + kSpacing;
  }
  place(origin.x + kStatusPadding);
  y += std::max(ui::text(model.statusMessage, ui::TextOptions(statusText()).wrapped(statusWidth)).h, statusHeight);
  if (showRetry) {
    y += kSpacing;
    ui::ButtonOptions options;
    options.minWidth = kRetryWidth;
    options.busy = model.isRetrying();
    // Centred as wide as it is: a label that leaves no room for the spinner beside it widens it.
    place(origin.x + (width - ui::buttonSize(retry, options).x) / 2);
    if (ui::button("retry", retry, options)) {
      model.retry();
      // The attempt changed what this frame drew.
      ui::requestAnimationFrame();
    }
  }
  // Counting down and polling change the model from the main queue, which wakes the loop.
}

}  // namespace tavek::trakt
