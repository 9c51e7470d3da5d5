#pragma once
// What the catalogue view models share: the change counter the screens watch, the services a
// load takes along to its background threads, the wording of failures, and the walk that
// completes Trakt and backend entries with their TMDb details.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalogue/catalogue_app.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "ui/task_hook.hpp"

namespace tavek::catalogue {

// The observable side of a catalogue view model. Every published change (on the main thread)
// raises version() by one and then calls the change callback; a screen either redraws when the
// version it drew differs, or sets the callback.
class ObservableViewModel {
 public:
  std::uint64_t version() const { return version_; }
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 protected:
  void changed() {
    ++version_;
    if (onChange_) onChange_();
  }

 private:
  std::uint64_t version_ = 0;
  std::function<void()> onChange_;
};

// When a paged grid asks for its next page: once each time its trigger card comes on screen,
// the way a card appears. The screen reports every frame whether the trigger card is on screen;
// while it stays there the grid asks no second time unless the list has grown since (a page that
// brought new cards brings a new trigger card), so a page that adds nothing new, or one that
// failed, is not followed by a request frame after frame. The card leaving the screen, or the
// list being replaced, lets the next appearance ask again.
class NextPageTrigger {
 public:
  // The trigger card went off screen, or the list was replaced: the next appearance may ask.
  void rearm() { spent_ = false; }
  // The trigger card is on screen, the list holds `count` cards and a page may load: whether to
  // ask for it now. True at most once per appearance and list length.
  bool take(std::size_t count) {
    if (spent_ && count == spentAt_) return false;
    spent_ = true;
    spentAt_ = count;
    return true;
  }

 private:
  bool spent_ = false;
  std::size_t spentAt_ = 0;
};

// The coordinator's services and content language, read on the main thread when a load starts
// and handed to its background work (the coordinator itself is main-thread only).
struct CatalogueServices {
  std::shared_ptr<tmdb::TMDbClient> tmdb;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::shared_ptr<trakt::TraktService> trakt;  // read (and so made) only when `withTrakt`
  std::string language;

  static CatalogueServices of(CatalogueApp& app, bool withTrakt);
};

// How a failure reads: whether it is a TMDb error, its description (what(), in the viewer's
// language) and the same in English for the console.
struct FailureText {
  bool isTMDb = false;
  std::string description;
  platform::console::Text console;
};
FailureText describeFailure(const std::exception_ptr& error);
// Whether the console was already told why this failed (the transport names a service that could
// not be reached once for each cause, and an unusable CA file once for each host), under a
// service's own error too: whoever catches it adds no line of its own.
bool toldAlready(const std::exception_ptr& error);

// The failures of one home load and its one message. A service the configuration leaves out is
// the viewer's choice, not a failure: its rows stay empty, the console says so once per service
// and run, and the message does not name it. Without TMDb nothing can load, so its absence is
// the message, in the viewer's language: where to set the key. Any other failure writes the
// console line "Error fetching <name> <kind>: <description>" and may be the message, a sentence
// in the viewer's language that leaves the row's internal name to the console ("TMDb Error:
// <description>" for a TMDb error, else "Failed to load <kind>: <description>", in English).
// The message names the most useful failure, whatever order the rows end in:
// a missing TMDb key first, then TMDb's own failures (every row depends on TMDb's details), then
// the others; among equals, the row that comes first in the load's order.
class RowFailures {
 public:
  // A new load: nothing reported yet.
  void reset();
  // A row's failure, with `name` the category's case name, `kind` "movies" or "series" and
  // `position` the row's place in the load's order. Returns whether `message` changed.
  bool report(std::optional<std::string>& message, platform::console::Words name, platform::console::Words kind,
              std::size_t position, const std::exception_ptr& error);

 private:
  std::optional<std::tuple<int, int, std::size_t>> shown_;  // the rank of the failure `message` names
};

// Whether the task running on this thread has been cancelled (the screen went away): its
// failures are no failures and nothing of it is published.
bool cancelledHere();

// Walks the entries in order, one TMDb details request at a time: an entry without a TMDb id is
// skipped silently; one whose details fail is skipped with the console line
// `consolePrefix` + id + ": " + the error. A cancellation stops the walk (platform::Cancelled);
// so does TMDb without a key (platform::NotConfigured), which no entry would get past.
template <class Entry, class IdOf, class Fetch, class Build>
auto completeWithDetails(const std::vector<Entry>& entries, IdOf idOf, Fetch fetch, Build build,
                         platform::console::Words consolePrefix) {
  using Details = decltype(fetch(std::int64_t{}));
  using Item = decltype(build(std::declval<const Details&>(), std::declval<const Entry&>()));
  std::vector<Item> items;
  for (const auto& entry : entries) {
    const std::optional<std::int64_t> id = idOf(entry);
    if (!id) continue;
    platform::checkCancelled();
    std::optional<Details> details;
    try {
      details = fetch(*id);
    } catch (const platform::NotConfigured&) {
      throw;
    } catch (...) {
      if (cancelledHere()) throw platform::Cancelled();
      if (!toldAlready(std::current_exception())) {
        platform::logLine(consolePrefix, *id, ": ", describeFailure(std::current_exception()).console);
      }
      continue;
    }
    items.push_back(build(*details, entry));
  }
  return items;
}

// One row of a home screen: its loader (on a background thread; throws the row's failure), and
// what to do on the main thread with its items or its failure.
template <class Item>
struct RowJob {
  std::function<std::vector<Item>()> load;
  std::function<void(std::vector<Item>)> assign;
  std::function<void(std::exception_ptr)> fail;
};

// Loads the rows of a home screen at once: one background task opens a task group with one child
// per row, each row is published on the main queue as soon as its loader ends, and `done` runs on
// the main queue after the last. cancel() (and the destructor) stops the loaders; nothing of them
// is published afterwards, and their failures caused by the cancellation are not reported.
class ConcurrentRows {
 public:
  ConcurrentRows() = default;
  ~ConcurrentRows() { cancel(); }
  ConcurrentRows(const ConcurrentRows&) = delete;
  ConcurrentRows& operator=(const ConcurrentRows&) = delete;

  template <class Item>
  void start(std::vector<RowJob<Item>> jobs, std::function<void()> done) {
    cancel();
    auto live = std::make_shared<std::atomic<bool>>(true);
    live_ = live;
    auto post = [live](std::function<void()> change) {
      platform::MainQueue::post([live, change = std::move(change)] {
        if (live->load()) change();
      });
    };
    hook_.run(
        [jobs = std::move(jobs), post] {
          platform::TaskGroup group;
          for (const auto& job : jobs) {
            group.spawn<void>([&job, post] {
              try {
                auto items = std::make_shared<std::vector<Item>>(job.load());
                post([assign = job.assign, items] { assign(std::move(*items)); });
              } catch (...) {
                if (cancelledHere()) return;
                post([fail = job.fail, error = std::current_exception()] { fail(error); });
              }
            });
          }
          group.waitAll();
        },
        done, [done](std::exception_ptr) { done(); });
  }

  void cancel() {
    if (live_) live_->store(false);
    live_.reset();
    hook_.cancel();
  }

 private:
  ui::TaskHook hook_;
  std::shared_ptr<std::atomic<bool>> live_;
};

}  // namespace tavek::catalogue
