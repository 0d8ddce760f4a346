#include "platform/gtk/x11_probes.h"

namespace tidemark::platform {
namespace {
class NoProbes : public Probes {
 public:
  std::vector<OnscreenWindow> onscreen_windows() override { return {}; }
  std::optional<Point> pointer() override { return std::nullopt; }
  bool main_button_down() override { return false; }
  std::optional<NotchGeometry> notch() override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<Probes> make_x11_probes(const char*) { return std::make_unique<NoProbes>(); }

}  // namespace tidemark::platform
