/*
 * Lists the found stream files as rows and turns a pressed row into a running player. Each frame
 * body() draws the list, then a timed notice, then the add-link form and the contribution's own
 * overlays, all from the view's current state. A press goes through chooseRow, which looks up the
 * link in a background task and posts the outcome to the main queue; there handOff picks a player
 * and finishLookup lets the next press through. Downloading, marking as correct and adding a link
 * are left to the contribution's actions, and an action that isn't set ends in a notice instead.
 */
#include "playback/web_share_results_view.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/cancellation.hpp"
#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "ui/resources.hpp"
#include "ui/widgets.hpp"

namespace tavek::playback {

// Walks the UTF-8 text by code point, so a blank outside ASCII counts as one too: a space followed
// by a no-break space gives false, a space followed by "a" gives true. Empty text gives false. The
// form's Add button is enabled by this answer.
bool hasVisibleText(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i itself, by at least one byte even over malformed input, so the loop always
    // ends; c is negative for a malformed sequence.
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return true;  // a malformed byte is something, not a blank
  }
  return false;
}

// ---- the row ---------------------------------------------------------------------------------

std::vector<ui::AlertButton> FileRowView::menuEntries() const {
  std::vector<ui::AlertButton> entries;
  if (file.source == streams::StreamSource::webshare)
    entries.push_back({platform::localized("mark_as_correct"), ui::AlertButton::Kind::normal, onMarkAsCorrect, true,
                       "checkmark.circle"});
  entries.push_back({platform::localized("Download"), ui::AlertButton::Kind::normal, onDownload, true, "arrow.down.circle"});
  // The empty action means that choosing Cancel runs nothing of the row's.
  entries.push_back({platform::localized("Cancel"), ui::AlertButton::Kind::cancel, {}, true, "xmark"});
  return entries;
}

namespace {

constexpr float kSpacing = 16;
constexpr float kTextSpacing = 5;

float playSize() { return ui::pointSize(ui::TextStyle::title3); }
// The name and the description stand beside the logo, between it and the play symbol; the
// row keeps a little room inside its focus highlight.
float textWidth(float rowWidth) {
  // The four gaps of 16, 64 in all, lie before the logo, between logo and text, between text and
  // play symbol, and after the symbol. The floor of 100 keeps the wrap width positive in a very
  // narrow row.
  return std::max(100.0f, rowWidth - FileRowView::logoSize - playSize() - 4 * kSpacing);
}
// The name is drawn on a single line, so a fixed sample gives its height whatever its length; the
// description is measured at the wrap width it is drawn with. height() and draw() both rely on
// this, so a change to the texts in draw() has to be matched here.
float textHeight(const OmbexMovieStream& file, float wrap) {
  const float name = ui::measureText("Ag", ui::TextStyle::headline).y;
  const float description =
      file.description.empty() ? 0 : kTextSpacing + ui::measureText(file.description, ui::TextStyle::caption, {}, wrap).y;
  return name + description;
}

}  // namespace

float FileRowView::height(float width) const {
  // The taller of logo and text decides. The strip's height is added even when nothing is
  // downloading, so a row doesn't change its height when a download starts or ends.
  const float content = std::max(logoSize, textHeight(file, textWidth(width)));
  return verticalInset + content + verticalInset + stripHeight;
}

void FileRowView::draw(const ui::Rect& rect, float focusProgress) const {
  const ui::RowLook look = ui::drawRowBackground(rect, focusProgress, ui::Color::clear(), 10);
  // The content line: logo, the two texts, a flexible gap, the play symbol, all centred vertically.
  const float contentHeight = rect.h - 2 * verticalInset - stripHeight;
  // The content height above undoes the sum in height(). With a rect as tall as height() gives for
  // its width, neither the logo nor the text gets a negative centring offset.
  const float top = rect.y + verticalInset;
  const ui::Rect logo{rect.x + kSpacing, top + (contentHeight - logoSize) / 2, logoSize, logoSize};
  // When the image can't be drawn, a rounded square in the accent colour takes its place, so the
  // text keeps its position.
  if (!ui::bundledImage(streams::imageName(file.source), logo, ui::Color::accent()))
    ui::drawRect(logo, ui::Color::accent(), 8);

  const float wrap = textWidth(rect.w);
  const float textX = logo.right() + kSpacing;
  const float textTop = top + (contentHeight - textHeight(file, wrap)) / 2;
  // The texts are placed by moving the shared layout cursor, so it is put back afterwards and the
  // caller's layout doesn't shift.
  const ui::Vec2 saved = ui::cursor();
  ui::setCursor({textX, textTop});
  const ui::Rect name = ui::text(file.normalizedName,
                                 ui::TextOptions(ui::TextStyle::headline).colored(look.primary).lines(1).wrapped(wrap));
  if (!file.description.empty()) {
    ui::setCursor({textX, name.bottom() + kTextSpacing});
    ui::text(file.description, ui::TextOptions(ui::TextStyle::caption).colored(look.secondary).wrapped(wrap));
  }
  ui::setCursor(saved);

  const float playEdge = playSize();
  const ui::Rect play{rect.right() - kSpacing - playEdge, top + (contentHeight - playEdge) / 2, playEdge, playEdge};
  if (isBusy) {
    const ui::Vec2 below = ui::cursor();
    ui::setCursor({play.x, play.y});
    ui::spinner({}, playEdge, look.primary);
    ui::setCursor(below);
  } else {
    ui::drawSymbol("play.circle", play, focusProgress > 0.5f ? look.secondary : ui::Color::gray());
  }
  const ui::Rect strip{rect.x, rect.bottom() - stripHeight, rect.w, stripHeight};
  if (isDownloading) {
    ui::drawRect(strip, ui::Color::gray().withAlpha(0.3f));
    // The animation is keyed by the file and not by the row, so two rows of the same file share
    // one progress value. The clamp keeps the bar inside the strip: 1.2 fills it, a negative value
    // leaves it empty.
    const float shown = ui::animate("progress/" + WebShareResultsView::rowKey(file),
                                    std::clamp(downloadProgress, 0.0f, 1.0f), 0.3f);
    ui::drawRect({strip.x, strip.y, strip.w * shown, strip.h}, ui::Color::blue());
  }
}

// ---- the bubble ------------------------------------------------------------------------------

void messageOverlay(const std::string& message, const ui::Rect& area) {
  constexpr float padding = 24;
  // An area 800 wide leaves 752 for the text; one 2000 wide would leave 1952, which is capped at
  // 1200.
  const float maxWidth = std::min(area.w - 2 * padding, 1200.0f);
  const ui::Vec2 size = ui::measureText(message, ui::TextStyle::body, {}, maxWidth);
  // The bubble fits the measured text plus the padding on each side: a text of 300 by 40 gets a
  // bubble of 348 by 88.
  const ui::Rect bubble{area.centre().x - size.x / 2 - padding, area.centre().y - size.y / 2 - padding,
                        size.x + 2 * padding, size.y + 2 * padding};
  ui::drawShadow(bubble, 3, {0, 0}, ui::Color::black().withAlpha(0.33f), 8);
  ui::drawRect(bubble, ui::adaptiveBackground().withAlpha(0.9f), 8);
  const ui::Vec2 saved = ui::cursor();
  ui::setCursor({bubble.x + padding, bubble.y + padding});
  // Wrapping at exactly the measured width could break a line through rounding; the extra unit
  // leaves room for that.
  ui::text(message, ui::TextOptions(ui::TextStyle::body).wrapped(size.x + 1).aligned(ui::Align::centre));
  ui::setCursor(saved);
}

// ---- the screen ------------------------------------------------------------------------------

WebShareResultsView::WebShareResultsView(WebShareResultsInput input, Players players,
                                         ContributionActions contribution)
    : input_(std::move(input)),
      players_(std::move(players)),
      contribution_(std::move(contribution)) {}

ui::ScreenPtr WebShareResultsView::make(WebShareResultsInput input, Players players, ContributionActions contribution) {
  // The view has to be owned by a shared_ptr, because chooseRow calls shared_from_this().
  return std::make_shared<ui::NavigationStack>(
      std::make_shared<WebShareResultsView>(std::move(input), std::move(players), std::move(contribution)));
}

void WebShareResultsView::onAppear() {
  if (contribution_.appeared) contribution_.appeared(*this);
}

void WebShareResultsView::onDisappear() {
  if (contribution_.disappeared) contribution_.disappeared(*this);
}

// A later message replaces one that is still showing and gets its full time again.
void WebShareResultsView::showMessage(std::string message) {
  downloadMessage_ = std::move(message);
  messageShownAt_.reset();  // the three seconds start at the next frame
}

void WebShareResultsView::download(const OmbexMovieStream& file) {
  if (contribution_.download) contribution_.download(*this, file);
  else showMessage(unavailableNotice);
}

void WebShareResultsView::markAsCorrect(const OmbexMovieStream& file) {
  if (contribution_.markAsCorrect) contribution_.markAsCorrect(*this, file);
  else showMessage(unavailableNotice);
}

void WebShareResultsView::body() {
  ui::fillBackground(ui::adaptiveBackground());
  const ui::Vec2 origin = ui::cursor();
  const float width = ui::availableWidth();

  const ui::Rect area{origin.x, origin.y, width, std::max(0.0f, ui::safeArea().bottom() - origin.y)};
  drawList(area);

  if (downloadMessage_) {
    const double now = ui::now();
    // The clock starts when the message is first drawn, so a delay before that frame doesn't
    // shorten its time.
    if (!messageShownAt_) messageShownAt_ = now;
    const double left = messageSeconds - (now - *messageShownAt_);
    if (left <= 0) {
      downloadMessage_.reset();
      messageShownAt_.reset();
    } else {
      messageOverlay(*downloadMessage_, {origin.x, origin.y, width, area.bottom() - origin.y});
      // Asks for a frame at the moment the time runs out. Without it an idle screen would have no
      // frame in which to remove the bubble.
      ui::scheduleFrame(left);
    }
  }
  presentForm();
  if (contribution_.overlays) contribution_.overlays(*this);
}

std::vector<ui::BarItem> WebShareResultsView::leadingBarItems() {
  return {{"add-link", "plus.circle.fill", ui::Color::blue(), platform::localized("Add Webshare Link"), [this] {
             urlText_.clear();  // the CSFD text stays as it was
             showingAddAlert_ = true;
           }}};
}

// The source is part of the key because two sources may use the same id. A missing hash counts as
// an empty one, so the key then ends in a slash.
std::string WebShareResultsView::rowKey(const OmbexMovieStream& file) {
  return streams::caseName(file.source) + "/" + file.id + "/" + file.fileHash.value_or("");
}

void WebShareResultsView::drawList(const ui::Rect& area) {
  ui::beginScroll("files", ui::Axis::vertical, {area.w, area.h});
  const float width = ui::availableWidth();
  bool first = true;
  std::map<std::string, int> seen;  // a file listed twice still gets two rows of its own
  for (const auto& file : input_.results) {
    std::string key = rowKey(file);
    // The count is read before it is raised: the first row of a file keeps the plain key, the
    // second gets "#1", the third "#2". The keys stay the same from frame to frame as long as the
    // results keep their order.
    if (const int repeat = seen[key]++; repeat > 0) key += "#" + std::to_string(repeat);
    // The full key is compared, so of two rows for one file only the pressed one shows the
    // spinner.
    const bool busy = lookingUpRow_ == key;
    // Download notifications name a Webshare ident, so only a Webshare row takes their state.
    const bool ownsDownload = file.source == streams::StreamSource::webshare;
    // The actions hold their own copy of the file, so they don't depend on the loop's reference
    // when a menu entry runs later.
    FileRowView row{file, ownsDownload && downloadingFiles.count(file.id) > 0,
                    ownsDownload && downloadProgress.count(file.id) ? downloadProgress.at(file.id) : 0.0f,
                    [this, file] { download(file); }, [this, file] { markAsCorrect(file); }, busy};
    ui::ItemOptions options;
    options.role = ui::Role::row;
    options.label = file.normalizedName;
    options.value = file.description;
    options.preferredFocus = first;
    first = false;
    float focus = 0;
    // The item comes before the drawing because it supplies both the row's rectangle and the focus
    // progress used below.
    const bool pressed = ui::focusable("file/" + key, {width, row.height(width)},
                                       [&](const ui::ItemContext& context) { focus = context.focusProgress; }, options);
    const bool longPressed = ui::lastItemLongPressed();
    // A long press presents the row's own menu; its entries run the row's actions.
    ui::contextMenu(row.menuEntries(), file.normalizedName);
    const ui::Vec2 below = ui::cursor();
    row.draw(ui::lastItemRect(), focus);
    ui::setCursor(below);
    ui::vspace(4);
    // A long press belongs to the menu and must not start a lookup as well.
    if (pressed && !longPressed) chooseRow(file, key);
  }
  ui::endScroll();
}

void WebShareResultsView::presentForm() {
  // The form is built anew each frame, while its fields write straight into the view's members.
  // The typed text thus survives between frames, and the Add button follows it.
  ui::AlertSpec form{platform::localized("Add Webshare Link"),
                     platform::localized("Enter a Webshare URL or just the file identifier"),
                     {{platform::localized("Enter URL or ident"), &urlText_, false},
                      {platform::localized("Enter CSFD ID"), &csfdID_, false}},
                     {}};
  form.buttons.push_back({platform::localized("Cancel"), ui::AlertButton::Kind::cancel, [this] { urlText_.clear(); }});
  form.buttons.push_back({platform::localized("Add"), ui::AlertButton::Kind::normal,
                          [this] {
                            // The action gets copies, so it may change the form's fields without
                            // altering its own arguments. Only the URL is cleared afterwards; the
                            // CSFD text stays for the next link.
                            const std::string url = urlText_;
                            const std::string csfd = csfdID_;
                            if (contribution_.addLink) contribution_.addLink(*this, url, csfd);
                            else showMessage(unavailableNotice);
                            urlText_.clear();
                          },
                          hasVisibleText(urlText_)});
  ui::alert("add-link-form", showingAddAlert_, std::move(form));
}

// Uses the plain key, so for a file listed twice the first row is the one shown as busy.
void WebShareResultsView::choose(const OmbexMovieStream& file) { chooseRow(file, rowKey(file)); }

void WebShareResultsView::chooseRow(const OmbexMovieStream& file, const std::string& key) {
  if (lookingUp_) return;  // one lookup at a time: a second press would start a second player
  lookingUp_ = true;
  lookingUpRow_ = key;
  ui::requestAnimationFrame();  // the row shows it is busy from the next frame on
  // The screen may close during the lookup, so the view is held only weakly and what the task
  // needs from it is copied into locals first.
  std::weak_ptr<WebShareResultsView> weak = std::static_pointer_cast<WebShareResultsView>(shared_from_this());
  auto model = input_.viewModel;
  auto players = players_;
  auto onSelect = input_.onSelectStream;
  const std::int64_t movieID = input_.movieID;
  // The lookup runs to its end even when the screen closes meanwhile: the player still gets the
  // link and the presenter still hears of it. The task keeps itself until it has published.
  auto slot = std::make_shared<std::shared_ptr<platform::Task<void>>>();
  *slot = std::make_shared<platform::Task<void>>([=]() {
    std::optional<platform::Url> link;
    std::optional<platform::console::Text> error;  // for the log
    std::optional<std::string> shownError;         // for the viewer
    bool cancelled = false;                        // no failure: nothing is said
    try {
      // Without a view model the link stays absent, which ends in the notice about a missing link.
      if (model) link = model->getWebshareDownloadLink(file);
    } catch (const platform::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      cancelled = platform::isCancellation(e);
      if (!cancelled) {
        // Both texts are taken here because the exception is gone once the handler ends; the
        // posted closure carries only the copies.
        error = platform::consoleText(e);
        shownError = platform::viewerText(e);
      }
    } catch (...) {
      error = platform::console::Text("unknown error");
      shownError = platform::localized("unknown error");
    }
    platform::MainQueue::post([=]() {
      std::optional<std::string> notice;
      if (cancelled) {
        // The row's wait ends, with nothing to tell.
      } else if (error) {
        platform::logLine("Error getting download link: ", *error);
        notice = platform::localized("Could not get the file's link: %@", {*shownError});
      } else if (!link) {
        notice = platform::localized("This file has no playable link");
      } else {
        switch (handOff(players, *link, movieID)) {
          case HandOff::started:
            // The presenter hears of the file only once a player has started with it.
            if (onSelect) onSelect(file);
            break;
          case HandOff::noPlayer: notice = platform::localized("No player is installed: install VLC or mpv"); break;
          case HandOff::failed: notice = platform::localized("The player could not be started"); break;
        }
      }
      // With the screen closed the lock fails and the notice is dropped; the player has been
      // started by then all the same.
      if (auto view = weak.lock()) view->finishLookup(notice);
      // The slot holds the task and the task's closure holds the slot; this reset breaks that
      // cycle so both can be freed.
      slot->reset();
    });
  });
}

// Both fields are cleared whatever the notice, since chooseRow ignores presses while lookingUp_ is
// set. An absent notice, after a start or a cancellation, leaves a message already on screen
// alone.
void WebShareResultsView::finishLookup(const std::optional<std::string>& notice) {
  lookingUp_ = false;
  lookingUpRow_.reset();
  if (notice) showMessage(*notice);
}

// The first installed player decides, in the order infuse, vlc, iina. If it fails to start, the
// answer is failed and the next one isn't tried. The one way past an installed player is infuse
// without a callback URL, which falls through to vlc.
WebShareResultsView::HandOff WebShareResultsView::handOff(const Players& players, const platform::Url& link,
                                                          std::int64_t movieID) {
  auto outcome = [](bool started) { return started ? HandOff::started : HandOff::failed; };
  if (players.infuse->isInstalled()) {
    // The title's type is always movie here, also for an episode's file.
    if (auto callback = InfuseCoordinator::callbackURL(std::to_string(movieID),
                                                       InfuseCoordinator::InfuseCoordinatorType::movie)) {
      return outcome(players.infuse->play(link, std::nullopt, *callback));
    }
  }
  if (players.vlc->isInstalled()) return outcome(players.vlc->stream(link, std::nullopt, true));
  if (players.iina->isInstalled()) return outcome(players.iina->open(link));
  return HandOff::noPlayer;
}

}  // namespace tavek::playback
