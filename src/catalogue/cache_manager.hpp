#pragma once
// When each movie category's first page was last loaded, and whether it is due again.
// Dates live in the defaults store under "lastRefreshDate_" + the category's case name.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/movie_category.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/text.hpp"

namespace tavek::catalogue {

// Posted once per due category (object: the MovieCategory) when the application returns to
// the foreground; the category grids reload their first page.
inline constexpr const char* kNeedsRefresh = "needsRefresh";

class CacheManager {
 public:
  using Defaults = std::function<platform::DefaultsStore&()>;
  using Jitter = std::function<double(MovieCategory)>;

  // The standard defaults store, the system clock and cacheJitter.
  static CacheManager& shared();
  CacheManager(Defaults defaults, std::shared_ptr<platform::Clock> clock, Jitter jitter = cacheJitter);
  virtual ~CacheManager() = default;

  const std::string lastRefreshDateKeyPrefix = "lastRefreshDate_";

  virtual void setLastRefreshDate(MovieCategory category, platform::Date date);
  // Only a stored date counts; anything else under the key is no date.
  virtual std::optional<platform::Date> lastRefreshDate(MovieCategory category) const;
  // Never loaded, or loaded more than lifetime + jitter seconds ago (equal is not due).
  virtual bool isRefreshDue(MovieCategory category) const;
  virtual std::string key(MovieCategory category) const;
  // The time a refresh is stamped with (the manager's clock).
  platform::Date now() const { return clock_->now(); }

 private:
  Defaults defaults_;
  std::shared_ptr<platform::Clock> clock_;
  Jitter jitter_;
};

}  // namespace tavek::catalogue
