/*
 * Forwards level starts and results to `MyJniHelper`; a win and a loss share `gameLevelEnd` and
 * differ in its flag. The remaining hooks have empty bodies.
 */
#include "host/velto_umeng.h"

#include "host/my_jni_helper.h"

namespace game {

void VeltoUmeng::init() {}

void VeltoUmeng::onEnterBackground() {}

void VeltoUmeng::onEnterForeground() {}

void VeltoUmeng::end() {}

void VeltoUmeng::startLevel(int level) { MyJniHelper::gameLevelStart(level); }

void VeltoUmeng::finishLevel(int level) { MyJniHelper::gameLevelEnd(level, true); }

void VeltoUmeng::failLevel(int level) { MyJniHelper::gameLevelEnd(level, false); }

void VeltoUmeng::event(const char* /*name*/, int /*value*/) {}

} // namespace game
