#include "host/velto_umeng.h"

#include "engine/log.h"

namespace game {

void VeltoUmeng::init() { engine::log("VeltoUmeng init"); }

void VeltoUmeng::onEnterBackground() { engine::log("VeltoUmeng background"); }

void VeltoUmeng::onEnterForeground() { engine::log("VeltoUmeng foreground"); }

// The host helper's level-start report writes this text.
void VeltoUmeng::startLevel(int level) {
  (void)level;
  engine::log("clickG+");
}

} // namespace game
