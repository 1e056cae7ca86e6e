#include "engine/ref.h"

namespace engine {

void Ref::release() {
  if (--refCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
  AutoreleasePool::instance().add(this);
  return this;
}

AutoreleasePool& AutoreleasePool::instance() {
  // Never destroyed: objects may still be autoreleased while other statics go away.
  static auto* pool = new AutoreleasePool();
  return *pool;
}

void AutoreleasePool::drain() {
  std::vector<Ref*> objects;
  objects.swap(objects_);
  for (Ref* object : objects)
    object->release();
}

} // namespace engine
