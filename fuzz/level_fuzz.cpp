// The level loader on any file contents: the level file reader and `getlevxmdl`, through the
// asset lookup, as the play scene reads "001.xml".

#include "engine/asset_lookup.h"
#include "engine/ref.h"
#include "fuzz_support.h"
#include "play/play_layer.h"

namespace {

/// The play layer without its scene set-up: only `levelData` and the loader are used.
class BareLayer : public game::PlayLayer {
public:
  BareLayer() = default;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietLog();
  engine::AssetLookup::instance().setSearchPaths({fuzz_support::scratchDir()});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::writeFile(fuzz_support::scratchDir() + "/001.xml",
                          {reinterpret_cast<const char*>(data), size});
  auto* layer = new BareLayer();
  layer->levelData.fill(7);
  layer->getlevxmdl(1);
  // Readers handed to the pool are freed here, as at the end of a frame.
  engine::AutoreleasePool::instance().drain();
  layer->release();
  return 0;
}
