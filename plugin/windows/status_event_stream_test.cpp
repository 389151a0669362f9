/*
 * Tests the stream with a settable state and a sink that records the names it is sent. Most tests
 * run at a short poll interval and sleep for several of them before comparing the whole sequence,
 * so a missing event and a repeated one both fail. The others cover cancelling, replacing a
 * listener and destroying the stream while its poller runs.
 */
#include "plugin/windows/status_event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zelk::plugin {
namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 40ms;

// Every event a listener received, in order.
class Events {
 public:
  // Locked because events arrive from the listening thread first and from the poller later.
  void add(const std::string& name) {
    std::lock_guard lock(_mutex);
    _names.push_back(name);
  }
  // Returns a copy, so a test can compare it while the poller goes on adding.
  [[nodiscard]] std::vector<std::string> names() {
    std::lock_guard lock(_mutex);
    return _names;
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _names;
};

// Checks the shape of each event and keeps only its status name.
class RecordingSink final : public StatusSink {
 public:
  explicit RecordingSink(std::shared_ptr<Events> events) : _events(std::move(events)) {}
  void Send(const channels::EncodableValue& event) override {
    const auto& map = event.get<channels::EncodableMap>();
    EXPECT_EQ(map.at(channels::EncodableValue("type")), channels::EncodableValue("status"));
    EXPECT_EQ(map.size(), 2u);
    _events->add(map.at(channels::EncodableValue("status")).get<std::string>());
  }

 private:
  // Shared with the test, because the stream destroys the sink on Cancel while the names are still
  // needed.
  std::shared_ptr<Events> _events;
};

class StatusEventStreamTest : public ::testing::Test {
 protected:
  void set(RuntimeState state) { _state.store(state); }
  // Several poll intervals, so the poller has had its looks.
  static void settle() { std::this_thread::sleep_for(kInterval * 4); }

  std::unique_ptr<RecordingSink> sink(const std::shared_ptr<Events>& events) {
    return std::make_unique<RecordingSink>(events);
  }

  // Declared before `stream` and so destroyed after it: the poller reads this value until the
  // stream's destructor has joined it.
  std::atomic<RuntimeState> _state{RuntimeState::Disconnected};
  StatusEventStream stream{[this] {
                             VpnStatusInfo info;
                             info.state = _state.load();
                             return info;
                           },
                           kInterval};
};

TEST_F(StatusEventStreamTest, ListenSendsTheStateOnceAndThenOnlyChanges) {
  auto events = std::make_shared<Events>();
  stream.Listen(sink(events));
  settle();
  EXPECT_EQ(events->names(), std::vector<std::string>{"disconnected"});

  set(RuntimeState::Connecting);
  // Without this pause the poller could see only Connected, and "connecting" would be missing.
  settle();
  set(RuntimeState::Connected);
  settle();
  EXPECT_EQ(events->names(), (std::vector<std::string>{"disconnected", "connecting", "connected"}));
  stream.Cancel();
}

TEST_F(StatusEventStreamTest, ListenWhileConnectedSendsConnectedOnce) {
  set(RuntimeState::Connected);
  auto events = std::make_shared<Events>();
  stream.Listen(sink(events));
  settle();
  EXPECT_EQ(events->names(), std::vector<std::string>{"connected"});
  stream.Cancel();
}

TEST_F(StatusEventStreamTest, CancelEndsTheEventsAtOnce) {
  auto events = std::make_shared<Events>();
  // Uses the default interval, since a short one would hide a Cancel that simply waits for the
  // next look.
  StatusEventStream slow([this] {
    VpnStatusInfo info;
    info.state = _state.load();
    return info;
  });  // the real one-second rhythm
  slow.Listen(sink(events));
  std::this_thread::sleep_for(20ms);
  const auto started = std::chrono::steady_clock::now();
  slow.Cancel();
  // Half of the one-second interval: a poller that slept it out would exceed the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "the poller is woken, not waited out";
  set(RuntimeState::Error);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events->names(), std::vector<std::string>{"disconnected"});
}

TEST_F(StatusEventStreamTest, CancelWithoutListenIsHarmless) {
  stream.Cancel();
  stream.Cancel();
}

// Whether the first listener also hears "connecting" depends on timing, so the test fixes only its
// first event and the absence of "error". The second listener's sequence is certain, because
// Listen sends the current state itself.
TEST_F(StatusEventStreamTest, SecondListenReplacesTheFirstListener) {
  auto first = std::make_shared<Events>();
  auto second = std::make_shared<Events>();
  stream.Listen(sink(first));
  set(RuntimeState::Connecting);
  stream.Listen(sink(second));
  set(RuntimeState::Error);
  settle();
  EXPECT_EQ(second->names(), (std::vector<std::string>{"connecting", "error"}));
  const auto firstSeen = first->names();
  ASSERT_FALSE(firstSeen.empty());
  EXPECT_EQ(firstSeen.front(), "disconnected");
  for (const auto& name : firstSeen) {
    EXPECT_NE(name, "error") << "the replaced listener hears nothing more";
  }
  stream.Cancel();
}

// The new listener gets the current state as its first event, and the change made between the two
// reaches only the second one.
TEST_F(StatusEventStreamTest, RelistenAfterCancelStartsAfresh) {
  auto first = std::make_shared<Events>();
  stream.Listen(sink(first));
  stream.Cancel();
  set(RuntimeState::Connected);
  auto second = std::make_shared<Events>();
  stream.Listen(sink(second));
  settle();
  EXPECT_EQ(first->names(), std::vector<std::string>{"disconnected"});
  EXPECT_EQ(second->names(), std::vector<std::string>{"connected"});
  stream.Cancel();
}

TEST(StatusEventStream, DestroyedWhileListeningStopsThePollerFirst) {
  auto events = std::make_shared<Events>();
  // Counts snapshot calls. Listen makes the first one itself, so a second proves that the poller
  // is running.
  std::atomic<int> looks{0};
  {
    StatusEventStream stream(
        [&] {
          ++looks;
          return VpnStatusInfo{};
        },
        5ms);
    stream.Listen(std::make_unique<RecordingSink>(events));
    // The poller has looked again at least once (a loaded machine may take a while).
    for (int i = 0; i < 500 && looks.load() < 2; ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  const int after = looks.load();
  // Six poll intervals, enough for a surviving poller to raise the count.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(looks.load(), after);
  EXPECT_GT(after, 1);
}

}  // namespace
}  // namespace zelk::plugin
