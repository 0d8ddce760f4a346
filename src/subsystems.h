// Every subsystem's install, in order: each registers its commands and fills its seams in the
// core. The program and the command table test install the same set.
#pragma once

#include "convert/install.h"
#include "core/install.h"
#include "dock/install.h"
#include "isla/install.h"
#include "mac/install.h"
#include "nowplaying/install.h"
#include "panels/control/install.h"
#include "panels/menubar/install.h"
#include "panels/spot/install.h"
#include "panels/start/install.h"
#include "panels/widgets/install.h"
#include "updater/install.h"
#include "wallpaper/install.h"

namespace tidemark {

inline void install_subsystems(core::App& app) {
  core::install(app);
  mac::install(app);
  updater::install(app);
  wallpaper::install(app);
  isla::install(app);
  nowplaying::install(app);
  convert::install(app);
  dock::install(app);
  control::install(app);
  menubar::install(app);
  spot::install(app);
  start::install(app);
  widgets::install(app);
}

}  // namespace tidemark
