/*
 * Stores a refresh date per movie category in the defaults store and compares its age with the
 * category's lifetime. Writing and reading share one key and one tagged shape, so
 * setLastRefreshDate and lastRefreshDate must change together. The store is fetched through a
 * function on each use, not held.
 */
#include "catalogue/cache_manager.hpp"

#include <chrono>
#include <cmath>

#include "platform/coding.hpp"

namespace tavek::catalogue {

namespace {
// The defaults store keeps dates as {"$date": seconds since 1970}, so that a date is never
// mistaken for a number or a text stored under the same key.
constexpr const char* kDateTag = "$date";
}  // namespace

CacheManager& CacheManager::shared() {
  static CacheManager manager([]() -> platform::DefaultsStore& { return platform::DefaultsStore::shared(); },
                              platform::Clock::system());
  return manager;
}

CacheManager::CacheManager(Defaults defaults, std::shared_ptr<platform::Clock> clock, Jitter jitter)
    : defaults_(std::move(defaults)), clock_(std::move(clock)), jitter_(std::move(jitter)) {}

std::string CacheManager::key(MovieCategory category) const {
  return lastRefreshDateKeyPrefix + std::string(rawValue(category));
}

void CacheManager::setLastRefreshDate(MovieCategory category, platform::Date date) {
  const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
  defaults_().set(key(category), nlohmann::json{{kDateTag, seconds}});
}

std::optional<platform::Date> CacheManager::lastRefreshDate(MovieCategory category) const {
  const auto value = defaults_().value(key(category));
  // The exact shape is required, with the tag as sole member; anything else reads as never loaded
  // and so makes a refresh due.
  if (!value || !value->is_object() || value->size() != 1 || !value->contains(kDateTag)) return std::nullopt;
  const auto& seconds = (*value)[kDateTag];
  if (!seconds.is_number()) return std::nullopt;
  return platform::timestampFromSeconds(seconds.get<double>());
}

bool CacheManager::isRefreshDue(MovieCategory category) const {
  const auto last = lastRefreshDate(category);
  if (!last) return true;
  const double elapsed = std::chrono::duration<double>(clock_->now() - *last).count();
  // An empty jitter function adds nothing. With a lifetime of 3600 and a jitter of 60, an age of
  // 3660 seconds is not due and 3661 is.
  const double limit = cacheLifetime(category) + (jitter_ ? jitter_(category) : 0.0);
  return limit < elapsed;
}

}  // namespace tavek::catalogue
