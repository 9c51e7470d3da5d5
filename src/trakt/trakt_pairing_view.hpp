#pragma once
// The screen on which the viewer pairs the device with a Trakt account: the user code in large
// type, the code's remaining lifetime, a QR code that leads a phone to the verification address
// with the code filled in, a status line and, after a failure or once the code ran out, Retry.
// Appearing starts an attempt; disappearing stops it.
#include <memory>

#include "trakt/trakt_pairing_view_model.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "ui/core.hpp"

namespace tavek::trakt {

class TraktPairingView : public ui::Screen {
 public:
  explicit TraktPairingView(std::shared_ptr<TraktTVLoginService> loginService,
                            TraktPairingViewModel::Options options = {});

  void body() override;
  void onAppear() override;
  void onDisappear() override;

  TraktPairingViewModel& viewModel() { return *viewModel_; }

 private:
  std::unique_ptr<TraktPairingViewModel> viewModel_;
  // The status line's height while no Retry ran: a busy Retry's status keeps it.
  float heldStatusHeight_ = 0;
};

}  // namespace tavek::trakt
