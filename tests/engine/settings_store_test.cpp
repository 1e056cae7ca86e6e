/*
 * Runs a JSON-backed settings store against real files in a temporary folder and checks both what
 * it returns and what it leaves on disk. Many tests prepare the file first, then build a store on
 * its path; a second store on the same path stands for a restart, since it can know only what was
 * saved. FaultyOps sits between store and disk to record the file operations or make one fail.
 * Other tests make the trouble real, with symbolic links, FIFOs, oversized files or a forked child
 * killed in mid-save. The store's shared instance and the environment variables outlive a test, so
 * the tests that change them put them back.
 */
#include "engine/log.h"
#include "engine/settings_store.h"
#include "support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Write to SyncDirectory stand in the order a save takes them; Read belongs to loading. None lets
// everything through.
enum class Step { None, Write, Sync, Rename, SyncDirectory, Read };

/// Real file operations that note each call and can fail one step.
class FaultyOps : public engine::SettingsFileOps {
public:
  explicit FaultyOps(Step failAt = Step::None) : failAt_(failAt) {}

  bool writeFile(const std::string& path, const std::string& contents) override {
    // Noted before the outcome is known, so a failed call is in the list as well.
    calls.push_back("write " + path);
    // An interrupted write leaves a torn temporary file behind.
    if (failAt_ == Step::Write) {
      // The result is ignored because this step reports failure either way; what counts is that
      // half of the text is on disk.
      SettingsFileOps::writeFile(path, contents.substr(0, contents.size() / 2));
      return false;
    }
    return SettingsFileOps::writeFile(path, contents);
  }
  bool syncFile(const std::string& path) override {
    calls.push_back("sync " + path);
    // The real operation is skipped when this step is to fail, so a failed sync or rename leaves
    // the disk as the step before left it.
    return failAt_ != Step::Sync && SettingsFileOps::syncFile(path);
  }
  bool renameFile(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + from + " " + to);
    return failAt_ != Step::Rename && SettingsFileOps::renameFile(from, to);
  }
  bool syncDirectory(const std::string& path) override {
    calls.push_back("syncDirectory " + path);
    return failAt_ != Step::SyncDirectory && SettingsFileOps::syncDirectory(path);
  }
  std::optional<std::string> readFile(const std::string& path) override {
    calls.push_back("read " + path);
    if (failAt_ == Step::Read) return std::nullopt;
    return SettingsFileOps::readFile(path);
  }

  // Calls in order with their full paths, open to the tests so they can compare whole sequences.
  std::vector<std::string> calls;

private:
  Step failAt_;
};

class SettingsStoreTest : public ::testing::Test {
protected:
  // The log is shared by the whole process, so TearDown has to turn the echo on again for the
  // tests that follow.
  void SetUp() override { engine::Log::instance().setEcho(false); }
  void TearDown() override { engine::Log::instance().setEcho(true); }

  [[nodiscard]] std::string read() const { return dir_.read(kRelative); }
  void writeFile(const std::string& contents) const { dir_.write(kRelative, contents); }

  static constexpr const char* kRelative = "data/quobiland/settings.json";
  test_support::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path_ = dir_.file(kRelative);
};

// A missing file is the normal first start: the caller's defaults come back, no key appears and
// nothing is logged.
TEST_F(SettingsStoreTest, MissingFileGivesDefaultsQuietly) {
  engine::LogCapture capture;
  engine::SettingsStore store(path_);
  EXPECT_EQ(store.getIntegerForKey("curLevel", 7), 7);
  EXPECT_TRUE(store.getBoolForKey("music", true));
  EXPECT_FALSE(store.hasKey("curLevel"));
  EXPECT_TRUE(store.keys().empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsStoreTest, ValuesSurviveRestartWithTheirTypes) {
  // Both ends of the 32-bit range must survive the trip through JSON. One step further counts as
  // corrupt, see the TooLarge and TooSmall cases.
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  {
    // The block ends this store before the next one is built, so the values below can come only
    // from the file.
    engine::SettingsStore store(path_);
    store.setIntegerForKey("curLevel", 12);
    store.setIntegerForKey("low", kMin);
    store.setIntegerForKey("high", kMax);
    store.setBoolForKey("music", false);
    store.setBoolForKey("sound", true);
    ASSERT_TRUE(store.flush());
  }
  const auto document = nlohmann::json::parse(read());
  // Looks at the raw JSON: the store writes bare numbers and booleans, not the tagged objects it
  // also reads.
  EXPECT_TRUE(document["curLevel"].is_number_integer());
  EXPECT_TRUE(document["music"].is_boolean());

  engine::SettingsStore restarted(path_);
  // Keys come back sorted by name, not in the order they were set (low was set before high).
  EXPECT_EQ(restarted.keys(),
            (std::vector<std::string>{"curLevel", "high", "low", "music", "sound"}));
  EXPECT_EQ(restarted.getIntegerForKey("curLevel"), 12);
  EXPECT_EQ(restarted.getIntegerForKey("low"), kMin);
  EXPECT_EQ(restarted.getIntegerForKey("high"), kMax);
  EXPECT_FALSE(restarted.getBoolForKey("music", true));
  EXPECT_TRUE(restarted.getBoolForKey("sound"));
  EXPECT_EQ(restarted.entries().at("music"), engine::SettingValue(false));
  EXPECT_EQ(restarted.entries().at("curLevel"), engine::SettingValue(std::int32_t{12}));
}

TEST_F(SettingsStoreTest, ReadsTaggedAndPlainValues) {
  // Two accepted forms of a value: an object with a type tag, and a bare JSON value whose own type
  // decides.
  writeFile(R"({"a": {"type": "int", "value": -3}, "b": {"type": "bool", "value": true}, "c": 5})");
  engine::SettingsStore store(path_);
  EXPECT_EQ(store.getIntegerForKey("a"), -3);
  EXPECT_TRUE(store.getBoolForKey("b"));
  EXPECT_EQ(store.getIntegerForKey("c"), 5);
}

TEST_F(SettingsStoreTest, WrongTypeReadGivesDefaultAndSetReplacesType) {
  engine::SettingsStore store(path_);
  store.setBoolForKey("k", true);
  engine::LogCapture capture;
  EXPECT_EQ(store.getIntegerForKey("k", 5), 5);
  // A read of the wrong type is not silent: the log names the key.
  EXPECT_TRUE(capture.contains("k"));
  store.setIntegerForKey("k", 9);
  EXPECT_EQ(store.getIntegerForKey("k", 5), 9);
  // The set replaced the value together with its type, so now it is the boolean read that falls
  // back to its default.
  EXPECT_FALSE(store.getBoolForKey("k", false));
}

TEST_F(SettingsStoreTest, FlushAlwaysWritesInAtomicOrder) {
  // Shared with the store, so the test can still read the call list after handing the operations
  // over.
  auto ops = std::make_shared<FaultyOps>();
  engine::SettingsStore store(path_);
  store.setFileOps(ops);
  store.setIntegerForKey("curLevel", 1);
  ASSERT_TRUE(store.flush());
  ASSERT_TRUE(store.flush()); // nothing changed: still written

  // The temporary file lies beside the settings file, hence on the same file system, which a
  // rename needs to swap the file in one step.
  const std::string tmp = path_ + ".tmp";
  const std::string directory = dir_.file("data/quobiland");
  // The order is the guarantee. The contents are synced before the rename, so the final name
  // cannot point at text that is not yet on disk; the folder is synced last, so the rename itself
  // lasts.
  const std::vector<std::string> oneFlush{
      "write " + tmp, "sync " + tmp, "rename " + tmp + " " + path_, "syncDirectory " + directory};
  // No file existed, so nothing was read before the first flush.
  std::vector<std::string> expected = oneFlush;
  // Two flushes, so the same four calls twice: eight entries, and no reads among them.
  expected.insert(expected.end(), oneFlush.begin(), oneFlush.end());
  EXPECT_EQ(ops->calls, expected);
  EXPECT_FALSE(dir_.exists("data/quobiland/settings.json.tmp"));
}

// One save step to fail, a piece of the log line it must cause, and which file is then expected
// under the settings name.
struct FlushFailure {
  const char* name;
  Step step;
  const char* logFragment;
  bool newFileInPlace; // the rename happened before the failure
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const FlushFailure& c, std::ostream* out) { *out << c.name; }

class SettingsFlushFailureTest : public SettingsStoreTest,
                                 public ::testing::WithParamInterface<FlushFailure> {};

// Fails one step of a save, then checks three things: the disk holds a whole old or new file,
// memory keeps the new value, and the next flush with working operations saves it.
TEST_P(SettingsFlushFailureTest, InterruptedFlushLeavesOldOrNewFileAndRetries) {
  const FlushFailure& failure = GetParam();
  writeFile(R"({"curLevel": 1, "music": true})");
  // Kept as text so the old file can be compared byte for byte, not just by its values.
  const std::string before = read();

  engine::SettingsStore store(path_);
  store.setIntegerForKey("curLevel", 2);
  store.setFileOps(std::make_shared<FaultyOps>(failure.step));
  engine::LogCapture capture;
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(capture.contains(failure.logFragment));
  EXPECT_TRUE(capture.contains(path_));

  // Memory keeps the new value whatever happened on disk.
  EXPECT_EQ(store.getIntegerForKey("curLevel"), 2);
  // Holds for the Write case too, where a half-written temporary file was left: the failed flush
  // clears it away itself.
  EXPECT_FALSE(dir_.exists("data/quobiland/settings.json.tmp"));
  if (failure.newFileInPlace) {
    // A new store reads from disk, so this sees the file and not the values in memory.
    EXPECT_EQ(engine::SettingsStore(path_).getIntegerForKey("curLevel"), 2);
  } else {
    EXPECT_EQ(read(), before);
    EXPECT_EQ(engine::SettingsStore(path_).getIntegerForKey("curLevel"), 1);
  }

  // Null brings back the real operations, so this flush can succeed.
  store.setFileOps(nullptr);
  ASSERT_TRUE(store.flush());
  engine::SettingsStore restarted(path_);
  EXPECT_EQ(restarted.getIntegerForKey("curLevel"), 2);
  // The test never sets this key; it has to be carried over from the original file by the save.
  EXPECT_TRUE(restarted.getBoolForKey("music"));
}

// SyncDirectory is the one step after the rename, so it alone leaves the new file in place
// although flush reports failure.
INSTANTIATE_TEST_SUITE_P(Steps, SettingsFlushFailureTest,
                         ::testing::Values(FlushFailure{"Write", Step::Write, "write of", false},
                                           FlushFailure{"Sync", Step::Sync, "sync of", false},
                                           FlushFailure{"Rename", Step::Rename, "rename of", false},
                                           FlushFailure{"SyncDirectory", Step::SyncDirectory,
                                                        "sync of directory", true}),
                         [](const auto& param) { return std::string(param.param.name); });

struct CorruptFile {
  const char* name;
  std::string contents;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const CorruptFile& c, std::ostream* out) { *out << c.name; }

class SettingsCorruptFileTest : public SettingsStoreTest,
                                public ::testing::WithParamInterface<CorruptFile> {};

// Each parameter is a whole file the store must reject. Nothing is rescued from it: in the
// Truncated case a readable curLevel of 3 comes before the break, and the default 4 still applies.
TEST_P(SettingsCorruptFileTest, CorruptFileIsMovedAsideAndDefaultsApply) {
  const std::string contents = GetParam().contents;
  writeFile(contents);
  engine::LogCapture capture;
  engine::SettingsStore store(path_);
  EXPECT_EQ(store.getIntegerForKey("curLevel", 4), 4);
  EXPECT_TRUE(store.keys().empty());

  EXPECT_FALSE(dir_.exists(kRelative));
  // The rejected bytes are kept unchanged under the new name, so no data is lost.
  EXPECT_EQ(dir_.read("data/quobiland/settings.json.corrupt"), contents);
  // One line for the whole event, and it names both the old and the new path.
  ASSERT_EQ(capture.lines().size(), 1U);
  EXPECT_TRUE(capture.contains(path_));
  EXPECT_TRUE(capture.contains(path_ + ".corrupt"));

  // With the bad file out of the way the same store can save again under the original name.
  store.setIntegerForKey("curLevel", 5);
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(engine::SettingsStore(path_).getIntegerForKey("curLevel"), 5);
}

// TooLarge is 2147483647 + 1 and TooSmall is -2147483648 - 1, the first values outside 32 bits.
// Binary passes its length because it holds a zero byte, which would end a plain C string. One bad
// value condemns the whole file.
INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsCorruptFileTest,
    ::testing::Values(CorruptFile{"Truncated", R"({"curLevel": 3, "mus)"}, CorruptFile{"Empty", ""},
                      CorruptFile{"Binary", std::string("\x00\xff\x13{", 4)},
                      CorruptFile{"NotAnObject", "[1, 2, 3]"},
                      CorruptFile{"StringValue", R"({"curLevel": "3"})"},
                      CorruptFile{"FloatValue", R"({"curLevel": 1.5})"},
                      CorruptFile{"NullValue", R"({"curLevel": null})"},
                      CorruptFile{"TooLarge", R"({"curLevel": 2147483648})"},
                      CorruptFile{"TooSmall", R"({"curLevel": -2147483649})"},
                      CorruptFile{"TagMismatch", R"({"music": {"type": "bool", "value": 1}})"},
                      CorruptFile{"UnknownTag", R"({"x": {"type": "float", "value": 1}})"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsStoreTest, CorruptNameAlreadyTakenGetsANumber) {
  dir_.write("data/quobiland/settings.json.corrupt", "first");
  dir_.write("data/quobiland/settings.json.corrupt-1", "second");
  writeFile("{broken");
  engine::LogCapture capture;
  engine::SettingsStore store(path_);
  store.load();
  // Earlier corrupt copies are not overwritten: .corrupt and .corrupt-1 are taken, so the file
  // moves to .corrupt-2, the first free name.
  EXPECT_EQ(dir_.read("data/quobiland/settings.json.corrupt"), "first");
  EXPECT_EQ(dir_.read("data/quobiland/settings.json.corrupt-1"), "second");
  EXPECT_EQ(dir_.read("data/quobiland/settings.json.corrupt-2"), "{broken");
  EXPECT_TRUE(capture.contains(path_ + ".corrupt-2"));
}

TEST_F(SettingsStoreTest, UnreadableFileIsMovedAside) {
  writeFile(R"({"curLevel": 3})");
  engine::SettingsStore store(path_);
  // The file itself is sound and only reading it fails. That is handled as corruption is: moved
  // aside, with no values kept.
  store.setFileOps(std::make_shared<FaultyOps>(Step::Read));
  engine::LogCapture capture;
  store.load();
  EXPECT_FALSE(store.hasKey("curLevel"));
  EXPECT_TRUE(capture.contains("unreadable"));
  EXPECT_TRUE(dir_.exists("data/quobiland/settings.json.corrupt"));
}

TEST_F(SettingsStoreTest, NonRegularFileIsRefusedAndLeftInPlace) {
  struct Case {
    const char* name;
    // Returns 0 on success, as mkfifo and mkdir do, which the assertion in the loop relies on.
    int (*make)(const char* path);
  };
  const Case cases[] = {
      {"fifo", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"directory", [](const char* path) { return ::mkdir(path, 0700); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so the same file name is free again.
    test_support::TempDir dir;
    const std::string path = dir.file("settings.json");
    ASSERT_EQ(c.make(path.c_str()), 0);
    engine::LogCapture capture;
    engine::SettingsStore store(path);
    // A blocking open of a FIFO with no writer would never come back.
    EXPECT_EQ(store.getIntegerForKey("curLevel", 4), 4);
    EXPECT_TRUE(store.keys().empty());
    ASSERT_EQ(capture.lines().size(), 1U);
    EXPECT_TRUE(capture.contains(path + " is not a regular file"));
    // Unlike a corrupt file, something that is not a regular file is not renamed; the store only
    // declines to read it.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
  }
}

TEST_F(SettingsStoreTest, ReadingANonRegularFileFailsAtOnce) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Asks the file operations directly, without a store: a FIFO and a directory both give no
  // contents, and the call returns instead of waiting for a writer.
  EXPECT_EQ(engine::SettingsFileOps().readFile(fifo), std::nullopt);
  EXPECT_EQ(engine::SettingsFileOps().readFile(dir_.path().string()), std::nullopt);
}

TEST_F(SettingsStoreTest, OversizedFileIsMovedAside) {
  writeFile(R"({"curLevel": 3})");
  // Grows the file to 100 * 1048576 = 104857600 bytes, past the limit of 64 * 1048576 = 67108864
  // that the log line names. The start of the file is still the JSON text, so it is the size that
  // condemns it.
  std::filesystem::resize_file(path_, 100u << 20);
  engine::LogCapture capture;
  engine::SettingsStore store(path_);
  EXPECT_FALSE(store.hasKey("curLevel"));
  EXPECT_TRUE(capture.contains("is 104857600 bytes, more than the 67108864 allowed"));
  EXPECT_TRUE(dir_.exists("data/quobiland/settings.json.corrupt"));
}

TEST_F(SettingsStoreTest, LeftoverTemporaryFileIsRemovedAtTheNextStart) {
  writeFile(R"({"curLevel": 3})");
  // The leftover holds a newer level, 4, but was never renamed, so the settings file with 3 is the
  // last finished save and wins.
  dir_.write("data/quobiland/settings.json.tmp", R"({"curLevel": 4, "mus)");
  engine::LogCapture capture;
  engine::SettingsStore store(path_);
  EXPECT_EQ(store.getIntegerForKey("curLevel"), 3);
  EXPECT_FALSE(dir_.exists("data/quobiland/settings.json.tmp"));
  EXPECT_TRUE(capture.contains("removed " + path_ + ".tmp"));
  EXPECT_FALSE(dir_.exists("data/quobiland/settings.json.corrupt"));
}

// A link at the temporary path, to a file outside the folder or to nothing, goes as any leftover
// does, and the save writes a file of its own in the folder; what the link named is untouched.
TEST_F(SettingsStoreTest, LeftoverAtTheTemporaryPathIsRemovedAndNeverWrittenThrough) {
  enum class Leftover { Link, DanglingLink, Fifo };
  for (const Leftover leftover : {Leftover::Link, Leftover::DanglingLink, Leftover::Fifo}) {
    SCOPED_TRACE(static_cast<int>(leftover));
    writeFile(R"({"curLevel": 3})");
    const std::string victim = dir_.write("victim.txt", "keep me");
    const std::string tmp = path_ + ".tmp";
    // The rounds share one folder. remove takes away a link itself and not what it points to, so
    // victim.txt stays.
    std::filesystem::remove(tmp);
    std::filesystem::remove(dir_.file("nowhere.txt"));
    switch (leftover) {
    case Leftover::Link:
      std::filesystem::create_symlink(victim, tmp);
      break;
    case Leftover::DanglingLink:
      std::filesystem::create_symlink(dir_.file("nowhere.txt"), tmp);
      break;
    case Leftover::Fifo:
      // A FIFO is the nastiest leftover: opening it for writing blocks until somebody reads.
      ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
      break;
    }
    engine::LogCapture capture;
    engine::SettingsStore store(path_);
    EXPECT_EQ(store.getIntegerForKey("curLevel"), 3);
    // The clean-up at the start has already removed it, before the save below needs the name.
    EXPECT_TRUE(capture.contains("removed " + tmp));
    store.setIntegerForKey("curLevel", 4);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(dir_.read("victim.txt"), "keep me");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(dir_.exists("nowhere.txt"));
    // symlink_status does not follow links, so this would fail if the settings file had itself
    // become a link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
    EXPECT_EQ(nlohmann::json::parse(read())["curLevel"], 4);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777U, 0600U);
  }
}

// A link that appears at the temporary path after the start (another program, another run)
// makes the save fail; it writes nothing through it and leaves the settings file as it was.
TEST_F(SettingsStoreTest, ALinkPlacedBeforeASaveMakesItFailWithoutWritingThroughIt) {
  writeFile(R"({"curLevel": 3})");
  const std::string victim = dir_.write("victim.txt", "keep me");
  engine::SettingsStore store(path_);
  // Used before the link is placed, so the clean-up at the start is over and cannot remove it.
  store.setIntegerForKey("curLevel", 4);
  std::filesystem::create_symlink(victim, path_ + ".tmp");
  engine::LogCapture capture;
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(capture.contains("write of " + path_ + ".tmp failed"));
  EXPECT_EQ(dir_.read("victim.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
  EXPECT_EQ(read(), R"({"curLevel": 3})");
}

/// The progress a flush loop writes in step `n`: every key tells the same step, so a file that
/// mixes two steps or stops half-way cannot pass for either.
void writeStep(engine::SettingsStore& store, int n) {
  // For n = 5 this gives curLevel 5, music false and prop7 = 5007. With the 300 props that makes
  // 302 keys, the count readStep expects.
  store.setIntegerForKey("curLevel", n);
  store.setBoolForKey("music", n % 2 == 0);
  for (int i = 0; i < 300; ++i)
    store.setIntegerForKey("prop" + std::to_string(i), n * 1000 + i);
}

/// The step a freshly loaded store holds (-1 for none), or a failure naming what is wrong.
::testing::AssertionResult readStep(engine::SettingsStore& store, int& step) {
  // No keys means that no save was finished yet, which is a valid state and not a failure.
  if (store.keys().empty()) {
    step = -1;
    return ::testing::AssertionSuccess();
  }
  // The default -2 differs from -1, the mark for an empty store, and from the real steps, which
  // start at 0.
  step = store.getIntegerForKey("curLevel", -2);
  // The default passed for music is the wrong answer on purpose. At step 4 the default is false
  // while true is expected, so a missing or mistyped key is caught.
  if (store.keys().size() != 302 ||
      store.getBoolForKey("music", step % 2 != 0) != (step % 2 == 0)) {
    return ::testing::AssertionFailure() << "step " << step << ": wrong keys or music";
  }
  for (int i = 0; i < 300; ++i) {
    if (store.getIntegerForKey("prop" + std::to_string(i), -1) != step * 1000 + i) {
      return ::testing::AssertionFailure() << "step " << step << ": prop" << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(SettingsStoreTest, KilledAtRandomMomentsWhileFlushingLeavesAWholeOldOrNewFile) {
  // Printed with each failure, so the same sequence of delays can be run again.
  const unsigned seed = ::testing::UnitTest::GetInstance()->random_seed();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicros(0, 4000);
  int lastSeen = -1;
  int leftovers = 0;
  for (int kill = 0; kill < 200; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
    // The child reports finished flushes through this pipe; closing its ends in the right process
    // is what lets the reads below come to an end.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does not leave this block normally: it loops until it is killed, or ends through
    // _exit, which skips the test framework's own exit work.
    if (child == 0) {
      ::close(pipeEnds[0]);
      engine::Log::instance().setEcho(false);
      engine::SettingsStore store(path_);
      // Goes on from the step found after the last kill, which the child knows from its copy of
      // the parent's memory.
      for (int n = lastSeen + 1;; ++n) {
        writeStep(store, n);
        store.flush();
        // Told after the flush returned: from here on the file must hold step n or later.
        if (::write(pipeEnds[1], &n, sizeof n) != sizeof n) ::_exit(3);
      }
    }
    ::close(pipeEnds[1]);
    int confirmed = lastSeen;
    // Waits for one confirmed flush, so every kill lands in a running loop.
    int n = 0;
    // Blocks until the child's first report. The parent has closed its own write end, so a child
    // that died early gives a short read and not a hang.
    ASSERT_EQ(::read(pipeEnds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
    confirmed = n;
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    // Collects the reports written before the kill. With the child gone no write end is open, so
    // read returns 0 once the pipe is empty and the loop ends.
    while (::read(pipeEnds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
      confirmed = n;
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure the kill ended the child, and not the _exit(3) after a failed report.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended by itself";

    // Has to be asked before the store is built, because the store removes the leftover.
    const bool leftover = dir_.exists("data/quobiland/settings.json.tmp");
    leftovers += leftover ? 1 : 0;
    engine::LogCapture capture;
    engine::SettingsStore store(path_);
    int step = -1;
    ASSERT_TRUE(readStep(store, step));
    // Old or new: at least what was confirmed, at most the flush that was under way.
    EXPECT_GE(step, confirmed);
    // The child may die after the rename but before its report. If 7 was the last step reported,
    // the file may hold 7 or 8.
    EXPECT_LE(step, confirmed + 1);
    EXPECT_FALSE(dir_.exists("data/quobiland/settings.json.tmp"));
    // The clean-up line must appear exactly when there was something to clean up.
    EXPECT_EQ(capture.contains("left by an unfinished save"), leftover);
    EXPECT_FALSE(capture.contains("corrupt"));
    // The next round counts from what the disk really holds, so steps only grow and an old file
    // cannot pass for a new one.
    lastSeen = step;
  }
  // Not asserted (it depends on where the kills land), but shown when the test runs verbose.
  RecordProperty("leftoverTemporaryFiles", leftovers);
}

TEST_F(SettingsStoreTest, SetFilePathSwitchesFiles) {
  writeFile(R"({"curLevel": 3})");
  dir_.write("other.json", R"({"curLevel": 8})");
  engine::SettingsStore store(path_);
  EXPECT_EQ(store.getIntegerForKey("curLevel"), 3);
  // The new path replaces the values as well: 3 gives way to the 8 stored in the other file.
  store.setFilePath(dir_.file("other.json"));
  EXPECT_EQ(store.getIntegerForKey("curLevel"), 8);
  store.setIntegerForKey("curLevel", 9);
  store.load(); // unsaved values are dropped by an explicit reload
  EXPECT_EQ(store.getIntegerForKey("curLevel"), 8);
}

// Sets or clears an environment variable for one scope and puts the earlier state back at its end.
class ScopedEnv {
public:
  // A null value removes the variable. The name is kept as a pointer, so it must outlive this
  // object; string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, because setenv may invalidate what getenv returned. No value in old_ means the
    // variable was unset, which differs from being empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps after somebody else had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(SettingsStoreTest, SingletonResetsForTests) {
  // Sends the default path into the temporary folder, so the flush below cannot touch the user's
  // real settings.
  const ScopedEnv xdg("XDG_DATA_HOME", dir_.path().c_str());
  auto& store = engine::SettingsStore::instance();
  store.setFilePath(dir_.file("elsewhere.json"));
  // If the reset left these in place, the later flush would fail.
  store.setFileOps(std::make_shared<FaultyOps>(Step::Write));
  store.setIntegerForKey("curLevel", 3);

  store.resetForTests();
  EXPECT_EQ(store.filePath(), "") << "start-up names the file";
  EXPECT_FALSE(store.hasKey("curLevel"));
  store.setFilePath(engine::SettingsStore::defaultFilePath("quobiland"));
  EXPECT_TRUE(store.flush()); // the failing operations are gone too
  EXPECT_TRUE(dir_.exists("quobiland/settings.json"));
  // The instance outlives this test while its folder does not, so it must not go on naming a file
  // there.
  store.resetForTests();
}

// Before start-up names a file the store keeps its values in memory: it reads nothing, and a
// flush writes nothing anywhere (a temporary file beside an empty name would land in the
// working folder).
TEST_F(SettingsStoreTest, AStoreWithoutAFileSavesNothing) {
  // The working folder belongs to the whole process; it is moved for the test and put back before
  // the checks.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  // This is the name a temporary file would get if the suffix were added to an empty path, so a
  // careless clean-up or save would show here.
  dir_.write(".tmp", "left by someone else");
  engine::LogCapture capture;
  engine::SettingsStore store;
  store.setIntegerForKey("curLevel", 4);
  EXPECT_EQ(store.getIntegerForKey("curLevel", 0), 4);
  EXPECT_FALSE(store.flush());
  std::filesystem::current_path(before);
  EXPECT_EQ(dir_.read(".tmp"), "left by someone else");
  EXPECT_TRUE(capture.contains("no settings file was named; settings not saved"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    ++files;
  // The one file is the .tmp made above, so the flush created nothing.
  EXPECT_EQ(files, 1U);
}

TEST(SettingsStorePathTest, DefaultPathFollowsXdgDataHome) {
  // Fixes the home folder, so the expected paths do not depend on who runs the test.
  const ScopedEnv home("HOME", "/home/player");
  {
    const ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(engine::SettingsStore::defaultFilePath("quobiland"),
              "/data/xdg/quobiland/settings.json");
  }
  // Unset, empty and relative values all count as not given, as only an absolute path is accepted.
  // The cast gives the list one element type, which a bare nullptr would prevent.
  for (const char* fallback : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    const ScopedEnv xdg("XDG_DATA_HOME", fallback);
    EXPECT_EQ(engine::SettingsStore::defaultFilePath("quobiland"),
              "/home/player/.local/share/quobiland/settings.json");
  }
}

} // namespace
