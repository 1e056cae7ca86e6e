#pragma once

#include "engine/layer.h"
#include "engine/node.h"

namespace test_support {

/// A `Base` that adds one to `*destroyed` when it is destroyed, to see exactly when (and how
/// often) the engine lets go of it. `create` autoreleases, as engine factories do.
template <class Base> class DestroyCounted : public Base {
public:
  static DestroyCounted* create(int* destroyed) {
    auto* object = new DestroyCounted(destroyed);
    object->autorelease();
    return object;
  }
  ~DestroyCounted() override { ++*destroyed_; }

protected:
  explicit DestroyCounted(int* destroyed) : destroyed_(destroyed) {}

private:
  int* destroyed_;
};

using CountedNode = DestroyCounted<engine::Node>;
using CountedScene = DestroyCounted<engine::Scene>;

} // namespace test_support
