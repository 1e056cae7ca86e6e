// The image decoders (PNG, JPEG, PVR.CCZ) on any bytes. A decoded picture has the sizes it
// claims, and a PNG written from it decodes to the same pixels.

#include "engine/image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = engine::decodeImage({data, size}, "fuzz");
  if (!image) return 0;
  fuzz_support::check(image->width >= 1 && image->height >= 1 &&
                          image->width <= engine::kMaxImageDimension &&
                          image->height <= engine::kMaxImageDimension,
                      "decoded sizes out of range");
  fuzz_support::check(image->rgba.size() == static_cast<std::size_t>(image->width) *
                                                static_cast<std::size_t>(image->height) * 4,
                      "pixel count does not match the sizes");
  const auto png = engine::encodePng(image->width, image->height, image->rgba);
  const auto again = engine::decodePng(png, "fuzz again");
  fuzz_support::check(again && again->width == image->width && again->height == image->height &&
                          again->rgba == image->rgba,
                      "PNG round trip changed the picture");
  return 0;
}
