// The activity feed of the fake shell. Not live unless a test makes it so: the watchers then keep
// their fixed cadence, as without a window server. A live one rests them until a test notifies.
#pragma once

#include "platform/activity.h"

namespace tidemark::platform {

class FakeActivity final : public ActivityFeed {
 public:
  using ActivityFeed::set_live;
};

}  // namespace tidemark::platform
