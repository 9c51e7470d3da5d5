#pragma once
// The backdrop card: the tile of every catalogue row and grid. A 288 x 162 backdrop with two
// one-line captions under it (the title, then a fixed notice); it grows and casts a deeper
// shadow while focused (a light glow in the dark style). Cards have no action: a screen draws
// one as the label of its focusable,
//
//   ui::focusable(key, images::backdropCardSize(), [&](const ui::ItemContext& c) {
//     images::MediaBackdropCard(item, true, c);
//   }, {.role = ui::Role::card, .label = itemTitle(item)});
//
// and decides what selecting it does.
#include <optional>
#include <string_view>

#include "images/image_addresses.hpp"
#include "images/media_item.hpp"
#include "platform/url.hpp"
#include "ui/core.hpp"
#include "ui/widgets.hpp"

namespace tavek::images {

inline constexpr ui::Vec2 kBackdropPictureSize{288, 162};

// The card's whole size: the picture, the captions (4 points of padding on each side) and the
// bottom padding.
ui::Vec2 backdropCardSize();

// How the card looks at a focus progress (0 unfocused … 1 focused, animated over 0.2 s). A black
// shadow does not show on the dark background, and on the light one a deeper grey shadow is easily
// taken for a resting card's: a card in the plain button style (the series rows and grid) would
// differ from its neighbours only by its size. So the focus is a glow round the picture, of the
// focused shadow's radius: white on the dark style, the accent blue deepened on the light one.
struct BackdropCardLook {
  float scale = 1;
  ui::Color shadowColor = ui::Color::black().withAlpha(0.2f);
  float shadowRadius = 3;
  float shadowOffsetY = 2;
  bool glows = false;  // the shadow is drawn as a glow (ui::drawGlow)
};
BackdropCardLook backdropCardLook(float focusProgress, ui::InterfaceStyle style = ui::interfaceStyle());

// Draws the card into context.rect: the picture by phase (the picture; the loading tile while it
// loads; the photo placeholder after a failure and when there is no address, which asks for
// nothing), the title verbatim, and the notice under every card.
void BackdropCardVStackView(const std::optional<platform::Url>& imageURL, std::string_view title,
                            const ui::ItemContext& context);

// The address of a card's picture: a backdrop path made into an address at w780 by the one address
// rule, or a path that is already a whole http(s) address (the backend's posters) as it stands;
// none without a path.
std::optional<platform::Url> backdropCardURL(const std::optional<platform::Url>& path);

// One movie or series (any MediaItem): the picture of its backdrop path (backdropCardURL; none:
// the placeholder, and no request) and its title, verbatim. The stream information flag changes
// nothing that is drawn.
template <MediaItem Item>
void MediaBackdropCard(const Item& item, bool isEnableStreamInformation, const ui::ItemContext& context) {
  (void)isEnableStreamInformation;
  BackdropCardVStackView(backdropCardURL(itemBackdropPath(item)), itemTitle(item), context);
}

// The last tile of a home row, the label of the link to the row's grid: the photo placeholder and
// the localised "all_content".
void MovieBackdropCardAllContent(const ui::ItemContext& context);

}  // namespace tavek::images
