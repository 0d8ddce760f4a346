#include "panels/widgets/install.h"

#include "panels/widgets/editor.h"

namespace tidemark::widgets {

void install(core::App& app) {
  install_widgets(app);
}

}  // namespace tidemark::widgets
