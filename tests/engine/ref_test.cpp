/*
 * Follows the reference count of engine objects from creation through `RefPtr`, the autorelease
 * pool and the stage's frame loop to destruction. The helper class reports its destruction to a
 * counter outside the object, so a test can still read the result once the object is gone.
 */
#include "engine/node.h"
#include "engine/ref.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

namespace {

class Counted : public engine::Ref {
public:
  explicit Counted(int* destroyed, engine::Ref* autoreleaseOnDeath = nullptr)
      : destroyed_(destroyed), autoreleaseOnDeath_(autoreleaseOnDeath) {}
  // Handing the other object to the pool from here makes the pool grow in the middle of its own
  // drain.
  ~Counted() override {
    ++*destroyed_;
    if (autoreleaseOnDeath_ != nullptr) autoreleaseOnDeath_->autorelease();
  }
  bool init(bool succeed) { return succeed; }
  // `createWithInit` builds the object without constructor arguments, so such objects count into
  // the static instead.
  Counted() : destroyed_(&sinkCount) {}

  static int sinkCount;

private:
  int* destroyed_;
  engine::Ref* autoreleaseOnDeath_ = nullptr;
};

int Counted::sinkCount = 0;

TEST(RefTest, RefPtrRetainsOnCopyAndReleasesOnDestruction) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  {
    const engine::RefPtr<Counted> first(object);
    // One reference from `new` and one from the pointer.
    EXPECT_EQ(object->getReferenceCount(), 2);
    {
      const engine::RefPtr<Counted> second = first; // NOLINT(performance-*): the copy is tested
      EXPECT_EQ(object->getReferenceCount(), 3);
    }
    EXPECT_EQ(object->getReferenceCount(), 2);
    // Gives up the reference from `new`; the pointer alone now keeps the object alive until its
    // scope ends.
    object->release();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, RefPtrMoveAndResetTransferOwnership) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  engine::RefPtr<Counted> first(object);
  object->release();
  engine::RefPtr<Counted> moved = std::move(first);
  EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): moved-from is documented as empty
  // Still 1: the move passed the reference on without a retain.
  EXPECT_EQ(object->getReferenceCount(), 1);
  moved.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, PoolDrainReleasesOnceAndDefersObjectsAddedWhileDraining) {
  int destroyed = 0;
  auto* late = new Counted(&destroyed);
  auto* early = new Counted(&destroyed, late);
  early->autorelease();
  engine::AutoreleasePool::instance().drain();
  EXPECT_EQ(destroyed, 1); // `early`; `late` was handed to the pool while it drained
  EXPECT_EQ(engine::AutoreleasePool::instance().size(), 1U);
  engine::AutoreleasePool::instance().drain();
  EXPECT_EQ(destroyed, 2);
}

TEST(RefTest, CreateWithInitReturnsNullAndDestroysOnFailedInit) {
  Counted::sinkCount = 0;
  EXPECT_EQ(engine::createWithInit<Counted>(false), nullptr);
  EXPECT_EQ(Counted::sinkCount, 1);
  Counted* made = engine::createWithInit<Counted>(true);
  ASSERT_NE(made, nullptr);
  // An exact pool size, so the pool has to be empty when this test begins.
  EXPECT_EQ(engine::AutoreleasePool::instance().size(), 1U);
  engine::AutoreleasePool::instance().drain();
  // The failed object and the drained one.
  EXPECT_EQ(Counted::sinkCount, 2);
}

TEST_F(EngineTest, StageDrainsThePoolAtTheEndOfEveryFrame) {
  int destroyed = 0;
  (new Counted(&destroyed))->autorelease();
  auto* kept = engine::Node::create();
  scene()->addChild(kept);
  advanceFrames(1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(engine::AutoreleasePool::instance().size(), 0U);
  EXPECT_EQ(kept->getReferenceCount(), 1); // the parent's reference only
}

} // namespace
