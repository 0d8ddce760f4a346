// The core application with the Mac tools installed, stub programs in place of the system's.
#pragma once

#include "core/core_fixture.h"
#include "mac/install.h"
#include "mac/stubs.h"

namespace tidemark::mac::testing {

using tidemark::testing::Call;
using tidemark::testing::Stubs;

class MacTest : public core::testing::CoreTest {
 protected:
  MacTest() { mac::install(app_); }

  // Installs the core's commands and runs the setup routine (which builds the tray).
  void start() {
    core::install(app_);
    mac::install(app_);  // again after the core, as the program does
    auto s = core::setup_app(app_);
    ASSERT_TRUE(s) << s.error();
  }

  Stubs stubs_;
};

}  // namespace tidemark::mac::testing
