#pragma once
// A timestamped record kept for a store that the application never opens.
#include "platform/text.hpp"

namespace tavek::app {

struct Item {
  platform::Date timestamp;
  explicit Item(platform::Date timestamp) : timestamp(timestamp) {}
  friend bool operator==(const Item&, const Item&) = default;
};

}  // namespace tavek::app
