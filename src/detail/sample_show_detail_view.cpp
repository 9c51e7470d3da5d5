/*
 * Draws a scrolling page of a show's seasons and episodes from values held in memory, and builds a
 * small show to fill it. Episodes, seasons and shows draw a fresh random identifier when
 * constructed from their fields, so two built from equal texts still differ by id. The page is
 * laid out from top to bottom through the shared layout cursor: a vertical gap, a return to the
 * margin, then the text.
 */
#include "detail/sample_show_detail_view.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "accounts/device.hpp"
#include "detail/layout.hpp"
#include "platform/localization.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

using platform::localized;

std::string randomIdentifier() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 on success; anything else throws, so constructing an episode, season or
  // show can throw too.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for an identifier");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  // Sets the top two bits to 10, the UUID variant, and keeps the other six: 0xFF becomes 0x3F,
  // then 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return accounts::Device::uuidText(bytes);
}

// Changes only the horizontal position; an indent of 30 puts the text at 80 + 30 = 110.
void atMargin(float indent = 0) { ui::setCursor({kPagePadding + indent, ui::cursor().y}); }

}  // namespace

Episode::Episode(std::int64_t episodeNumber, std::string title)
    : id(randomIdentifier()), episodeNumber(episodeNumber), title(std::move(title)) {}

Season::Season(std::int64_t seasonNumber, std::vector<Episode> episodes)
    : id(randomIdentifier()), seasonNumber(seasonNumber), episodes(std::move(episodes)) {}

Show::Show(std::string title, std::string description, std::vector<Season> seasons)
    : id(randomIdentifier()), title(std::move(title)), description(std::move(description)), seasons(std::move(seasons)) {}

void ShowDetailView::body() {
  // The width between both margins: 1920 - 2 * 80 = 1760.
  const float wrap = ui::kDisplayWidth - 2 * kPagePadding;
  const auto footnote = ui::TextOptions(ui::TextStyle::footnote).colored(ui::Color::gray()).wrapped(wrap);
  beginPage("sample");
  ui::vspace(20);
  atMargin();
  ui::text(show_.title, ui::TextOptions(ui::TextStyle::largeTitle).weighted(ui::Weight::bold).wrapped(wrap));
  ui::vspace(20);
  atMargin();
  ui::text(show_.description, ui::TextOptions(ui::TextStyle::body).wrapped(wrap));
  ui::vspace(20);
  if (show_.seasons.empty()) {
    atMargin();
    ui::text(localized("Pre tento seriál zatiaľ nie sú žiadne série."), footnote);
  } else {
    atMargin();
    ui::text(localized("Série a Epizódy"), ui::TextOptions(ui::TextStyle::title2).weighted(ui::Weight::semibold));
    for (const auto& season : show_.seasons) {
      ui::vspace(20);
      atMargin();
      ui::text(localized("Séria %lld", {static_cast<long long>(season.seasonNumber)}),
               ui::TextOptions(ui::TextStyle::title3).weighted(ui::Weight::medium));
      // No else is needed, as the loop below draws nothing for an empty season.
      if (season.episodes.empty()) {
        atMargin(30);
        ui::text(localized("Pre túto sériu zatiaľ nie sú žiadne epizódy."), footnote);
      }
      for (const auto& episode : season.episodes) {
        ui::vspace(2);
        atMargin(30);
        ui::text(localized("E%lld: %@", {static_cast<long long>(episode.episodeNumber), episode.title}));
        ui::vspace(2);
      }
      ui::vspace(10);
    }
  }
  ui::vspace(40);
  // Closes the scroll opened by beginPage, with or without seasons.
  ui::endScroll();
}

// Each call makes new identifiers. The third season has no episodes, which brings up the page's
// line for an empty season.
Show sampleShow() {
  return Show("Ukážkový Seriál",
              "Toto je dlhý popis ukážkového seriálu, ktorý má niekoľko sérií a epizód. Slúži len na účely náhľadu.",
              {Season(1, {Episode(1, "Prvá Epizóda"), Episode(2, "Druhá Epizóda")}),
               Season(2, {Episode(1, "Začiatok Druhej Série"), Episode(2, "Pokračovanie"), Episode(3, "Finále Série")}),
               Season(3, {})});
}

}  // namespace tavek::detail
