/*
 * Runs the plugin host against a shared library and against plugins registered in-process,
 * checking which thread results arrive on, in what order, and what happens once the host is gone.
 * The library tests share a fixture that loads the plugin into a fresh host; several of them read
 * the plugin's "stats" reply to see effects on the native side. Because delivery is posted, tests
 * run the event loop through runTask, waitUntil or processEvents before they assert. Cancel and
 * worker counts are compared with a value read earlier in the same test, since the library stays
 * loaded and its counts can carry over between hosts.
 */
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/channels/standard_codec.h"
#include "testing/support/task_helpers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace zelk::channels {
namespace {

using zelk::testing::runTask;
using zelk::testing::waitUntil;

// The loaded plugin is expected to answer on these two channels; "test/nobody" and
// "test/no_events" further down are names without a native handler.
constexpr const char* kMethods = "test/methods";
constexpr const char* kEvents = "test/events";

// Reduces a thread id to an integer that fits in an EncodableValue. Comparing it with a tag from
// the plugin works only if the plugin derives its tag in the same way.
std::int64_t threadTag() { return static_cast<std::int64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())); }

// Needs a live QCoreApplication, because the UI thread is taken from its instance.
bool onUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class LoadedPlugin : public ::testing::Test {
 protected:
  // The member initializer has already created the host when this body runs. A failed load throws
  // from the constructor, so the test body is not entered.
  LoadedPlugin() { _host->load(ZELK_TEST_PLUGIN_PATH); }

  // Runs one call to completion and returns its value. Error and missing-plugin replies surface as
  // exceptions, which is what MethodOutcome relies on when it uses runTask directly.
  EncodableValue call(const std::string& method, EncodableValue args = {}) {
    return runTask(MethodChannel(*_host, kMethods).invokeMethod(method, std::move(args)));
  }

  // Held by pointer so that a test can destroy the host midway with reset().
  std::unique_ptr<PluginHost> _host = std::make_unique<PluginHost>();
};

// Channel and arguments are taken by value so they live in the coroutine frame across the
// suspension. The thread is tested after the co_await, so the result describes where the coroutine
// resumed, not where it started.
QCoro::Task<bool> resumesOnUiThread(MethodChannel channel, EncodableValue args) {
  (void)co_await channel.invokeMethod("echoFromThread", std::move(args));
  co_return onUiThread();
}

TEST_F(LoadedPlugin, ReplySentFromAWorkerThreadArrivesOnTheUiThread) {
  const EncodableValue args = EncodableMap{{"x", 1}, {"list", EncodableList{"a", 2.5}}};
  const auto reply = call("echoFromThread", args);
  EXPECT_EQ(*reply.find("echo"), args);
  // A differing tag shows that the answer really was produced off the UI thread; otherwise the
  // test would prove nothing about crossing threads.
  EXPECT_NE(reply.find("thread")->get<std::int64_t>(), threadTag());
  EXPECT_TRUE(runTask(resumesOnUiThread(MethodChannel(*_host, kMethods), EncodableMap{{"delayMs", 5}})));
  // The handler itself runs on the UI thread.
  EXPECT_EQ(call("whereAmI"), EncodableValue(threadTag()));
}

TEST_F(LoadedPlugin, ManyRepliesFromThreadsReachTheirOwnCallers) {
  constexpr int kCalls = 40;
  int answered = 0;
  int matched = 0;
  for (int i = 0; i < kCalls; ++i) {
    // The delays cycle through 0 to 10 out of step with the calls: i = 0, 1, 2, 3 gives 0, 7, 3,
    // 10. Replies are therefore likely to finish in another order than the calls were made, and
    // matching them by order alone would fail.
    QCoro::connect(MethodChannel(*_host, kMethods)
                       .invokeMethod("echoFromThread", EncodableMap{{"id", i}, {"delayMs", (i * 7) % 11}}),
                   _host.get(), [&, i](const EncodableValue& reply) {
                     // Replies are delivered on the UI thread, so these plain counters need no
                     // lock.
                     ++answered;
                     matched += *reply.find("echo")->find("id") == EncodableValue(i) ? 1 : 0;
                   });
  }
  ASSERT_TRUE(waitUntil([&] { return answered == kCalls; }));
  EXPECT_EQ(matched, kCalls);
}

// Each case describes one of three outcomes: a value (null code, expectMissing false), a
// PlatformException (code set), or a MissingPluginException (expectMissing true). expectedValue is
// compared only when the call returns normally.
struct OutcomeCase {
  const char* name;
  const char* channel;
  const char* method;
  EncodableValue expectedValue;
  const char* expectedCode;  // a PlatformException with this code
  bool expectMissing;
};

class MethodOutcome : public LoadedPlugin, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(MethodOutcome, ReachesTheCaller) {
  const auto& c = GetParam();
  const EncodableValue args = EncodableMap{{"k", "v"}};
  try {
    const auto value = runTask(MethodChannel(*_host, c.channel).invokeMethod(c.method, args));
    // Reached only when nothing was thrown, so these two checks catch an expected exception that
    // never came.
    EXPECT_EQ(c.expectedCode, nullptr);
    EXPECT_FALSE(c.expectMissing);
    EXPECT_EQ(value, c.expectedValue);
  } catch (const PlatformException& error) {
    // Must stop the test on failure, because the next line compares the code with this pointer as
    // a string.
    ASSERT_NE(c.expectedCode, nullptr) << error.what();
    EXPECT_EQ(error.code(), c.expectedCode);
    if (error.code() == "BAD_THING") {
      EXPECT_EQ(error.message(), "it failed");
      EXPECT_EQ(error.details(), EncodableValue(EncodableMap{{"reason", "test"}}));
    }
  } catch (const MissingPluginException& error) {
    EXPECT_TRUE(c.expectMissing) << error.what();
  }
}

// "Echo" differs from "echo" only in case and is expected to be unimplemented, so method names are
// case-sensitive. The cases on kEvents show that an event channel knows no "echo" and answers
// "cancel" with an error when nobody listens. The last argument turns each case name into the
// test's suffix, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Calls, MethodOutcome,
    ::testing::Values(OutcomeCase{"success", kMethods, "echo", EncodableMap{{"k", "v"}}, nullptr, false},
                      OutcomeCase{"error", kMethods, "fail", {}, "BAD_THING", false},
                      OutcomeCase{"not_implemented", kMethods, "Echo", {}, nullptr, true},
                      OutcomeCase{"result_dropped_unanswered", kMethods, "drop", {}, "NO_RESULT", false},
                      OutcomeCase{"unknown_channel", "test/nobody", "echo", {}, nullptr, true},
                      OutcomeCase{"event_channel_other_method", kEvents, "echo", {}, nullptr, true},
                      OutcomeCase{"cancel_without_listener", kEvents, "cancel", {}, "error", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadedPlugin, MalformedCallIsAnsweredWithAnError) {
  std::optional<PluginHost::Bytes> reply;
  // Sent as raw bytes, since a MethodChannel would encode a valid call. In the standard codec 7
  // marks a string and 9 its length, but only one byte follows, so decoding runs out of data.
  _host->send(kMethods, {7, 9, 'x'}, [&](std::optional<PluginHost::Bytes> bytes) { reply = std::move(bytes); });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  const auto envelope = StandardMethodCodec::decodeEnvelope(*reply);
  // std::get throws if the envelope holds a success value, which also fails the test.
  EXPECT_EQ(std::get<ErrorEnvelope>(envelope).code, "INVALID_MESSAGE");
}

TEST_F(LoadedPlugin, EventsFromAThreadStopAfterCancel) {
  const int cancelsBefore = call("stats").find("cancels")->get<std::int32_t>();
  std::vector<EncodableValue> events;
  int errors = 0;
  bool done = false;
  // Listens without arguments, unlike the stream with a "count" below, and the test relies on this
  // stream still running when it is cancelled.
  auto subscription = EventChannel(*_host, kEvents)
                          .listen(
                              [&](const EncodableValue& event) {
                                EXPECT_TRUE(onUiThread());
                                events.push_back(event);
                              },
                              [&](const ChannelException&) { ++errors; }, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return events.size() >= 5; }));
  subscription.cancel();
  // Taken right after cancel(), with no event loop pass in between, so an event delivered later
  // makes the final size differ.
  const auto seen = events.size();
  // Cancelling reaches the plugin asynchronously, so its counter is polled. Each poll also runs
  // the event loop, giving stray events a chance to show up.
  ASSERT_TRUE(waitUntil([&] { return call("stats").find("cancels")->get<std::int32_t>() == cancelsBefore + 1; }));
  EXPECT_EQ(call("stats").find("liveStreams")->get<std::int32_t>(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), seen);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Event n must equal its index, so a lost, repeated or reordered event fails here.
    EXPECT_EQ(*events[i].find("n"), EncodableValue(static_cast<std::int64_t>(i)));
    EXPECT_NE(events[i].find("thread")->get<std::int64_t>(), threadTag());
  }
  EXPECT_EQ(errors, 0);
  // Cancelling is not the end of the stream: the done callback stays silent.
  EXPECT_FALSE(done);
}

TEST_F(LoadedPlugin, FiniteStreamDeliversEventsThenErrorThenDone) {
  std::vector<std::string> log;
  auto subscription = EventChannel(*_host, kEvents)
                          .listen(
                              [&](const EncodableValue& event) {
                                log.push_back("event " + std::to_string(event.find("n")->get<std::int64_t>()));
                              },
                              [&](const ChannelException& error) {
                                // The handler receives the base class, so the code is reachable
                                // only through a cast; "?" records an error of another kind.
                                const auto* platform = dynamic_cast<const PlatformException*>(&error);
                                log.push_back("error " + (platform ? platform->code() : std::string("?")));
                              },
                              [&] { log.push_back("done"); }, EncodableMap{{"count", 3}});
  ASSERT_TRUE(waitUntil([&] { return !log.empty() && log.back() == "done"; }));
  // One more pass after "done" lets anything wrongly sent after the end reach the log before it is
  // compared.
  QCoreApplication::processEvents();
  // A count of 3 gives events 0, 1 and 2. The error comes next without ending the stream, which
  // "done" does.
  EXPECT_EQ(log, (std::vector<std::string>{"event 0", "event 1", "event 2", "error STREAM_ERROR", "done"}));
}

TEST_F(LoadedPlugin, SecondListenCancelsTheFirstOnTheNativeSide) {
  int events = 0;
  auto first = EventChannel(*_host, kEvents).listen([&](const EncodableValue&) { ++events; });
  // The first stream must be running before the second listen, or there would be nothing to
  // supersede.
  ASSERT_TRUE(waitUntil([&] { return events > 0; }));
  const int cancelsBefore = call("stats").find("cancels")->get<std::int32_t>();
  int secondEvents = 0;
  auto second = EventChannel(*_host, kEvents).listen([&](const EncodableValue&) { ++secondEvents; });
  ASSERT_TRUE(waitUntil([&] { return secondEvents > 0; }));
  const auto stats = call("stats");
  // One more cancel and a single live stream mean the old stream was stopped before or as the new
  // one took its place, not left running beside it.
  EXPECT_EQ(stats.find("cancels")->get<std::int32_t>(), cancelsBefore + 1);
  EXPECT_EQ(stats.find("liveStreams")->get<std::int32_t>(), 1);

  // Dropping the superseded subscription leaves the newer one running.
  const int firstEvents = events;
  first.cancel();
  const int secondBefore = secondEvents;
  // Waits for at least four further events, so that a stream stopped by the first cancel would be
  // noticed.
  ASSERT_TRUE(waitUntil([&] { return secondEvents > secondBefore + 3; }));
  EXPECT_EQ(events, firstEvents);
  // The count has not moved: cancelling the superseded subscription must not reach the plugin,
  // where it would end the newer stream on the same channel.
  EXPECT_EQ(call("stats").find("cancels")->get<std::int32_t>(), cancelsBefore + 1);
}

TEST_F(LoadedPlugin, RefusedListenReportsTheHandlersError) {
  std::optional<std::string> code;
  auto subscription =
      EventChannel(*_host, kEvents)
          .listen([](const EncodableValue&) {},
                  [&](const ChannelException& error) { code = dynamic_cast<const PlatformException&>(error).code(); },
                  {}, EncodableMap{{"refuse", true}});
  ASSERT_TRUE(waitUntil([&] { return code.has_value(); }));
  EXPECT_EQ(*code, "REFUSED");
}

TEST_F(LoadedPlugin, ListenWithoutANativeSideIsMissingPlugin) {
  bool missing = false;
  auto subscription = EventChannel(*_host, "test/no_events")
                          .listen([](const EncodableValue&) {},
                                  [&](const ChannelException& error) {
                                    // For a different error the pointer cast gives null, the flag
                                    // stays false and the wait below fails.
                                    missing = dynamic_cast<const MissingPluginException*>(&error) != nullptr;
                                  });
  ASSERT_TRUE(waitUntil([&] { return missing; }));
}

TEST_F(LoadedPlugin, HostGoneBeforeAWorkerAnswersEndsTheCallWithoutDelivery) {
  const int finishedBefore = call("stats").find("finishedWorkers")->get<std::int32_t>();
  // The task is a by-value parameter, so the coroutine frame keeps it alive while suspended. The
  // two references point at locals of this test, which is why both watchers are run to completion
  // before it ends.
  auto watcher = [](QCoro::Task<EncodableValue> task, int& missing, bool& delivered) -> QCoro::Task<> {
    try {
      (void)co_await std::move(task);
      delivered = true;
    } catch (const MissingPluginException&) {
      ++missing;
    }
  };
  int missing = 0;
  bool delivered = false;
  auto first = watcher(MethodChannel(*_host, kMethods).invokeMethod("echoFromThread", EncodableMap{{"delayMs", 50}}),
                       missing, delivered);
  auto second = watcher(MethodChannel(*_host, kMethods).invokeMethod("echoFromThread", EncodableMap{{"delayMs", 50}}),
                        missing, delivered);
  QCoreApplication::processEvents();  // both calls reach the plugin's workers
  // Destroyed while both workers should still be within their 50 ms delay, so the two calls are
  // waiting for an answer.
  _host.reset();
  // The destructor answers each waiting send with nullopt, which the callers see as a
  // MissingPluginException.
  ASSERT_TRUE(waitUntil([&] { return missing == 2; }));
  runTask(std::move(first));
  runTask(std::move(second));

  // A second host is needed to query the plugin, and its count still includes the workers started
  // through the first host because the library was never unloaded.
  PluginHost other;
  other.load(ZELK_TEST_PLUGIN_PATH);
  ASSERT_TRUE(waitUntil([&] {
    return runTask(MethodChannel(other, kMethods).invokeMethod("stats")).find("finishedWorkers")->get<std::int32_t>() ==
           finishedBefore + 2;
  }));
  // By now both workers have finished, so this pass would run any late delivery that was queued
  // for the destroyed host.
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST(PluginLoading, ReportsAMissingFileAndAMissingExport) {
  PluginHost host;
  try {
    host.load("/nonexistent/libplugin.so");
    // Non-fatal, so the missing-export half below still runs.
    ADD_FAILURE() << "loaded a missing file";
  } catch (const PluginLoadError& error) {
    EXPECT_NE(std::string(error.what()).find("not found"), std::string::npos) << error.what();
  }
  try {
    // This file exists but lacks the registration function, and the error is expected to name the
    // symbol that was looked up.
    host.load(ZELK_TEST_NOT_A_PLUGIN_PATH);
    ADD_FAILURE() << "loaded a library without the export";
  } catch (const PluginLoadError& error) {
    EXPECT_NE(std::string(error.what()).find(ZELK_PLUGIN_REGISTER_SYMBOL), std::string::npos) << error.what();
  }
}

// A plugin linked into the process, registered the same way a library is.
TEST(InProcessPlugin, SendsToTheApplicationAndGetsTheReplyOnTheUiThread) {
  PluginHost host;
  std::optional<std::string> nativeGot;
  std::optional<bool> nativeGotEmpty;
  native::BinaryMessenger* messenger = nullptr;
  host.registerPlugin([&](ZelkPluginRegistrar* handle) {
    auto* registrar = native::PluginRegistrar::ForHandle(handle);
    // Inside a lambda a failed ASSERT leaves only the lambda, so the messenger is checked again
    // after registration.
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(native::PluginRegistrar::ForHandle(handle), registrar);
    messenger = registrar->messenger();
  });
  ASSERT_NE(messenger, nullptr);

  host.setMessageHandler("app/inbox", [](PluginHost::Bytes message, PluginHost::AppReply reply) {
    const auto text = StandardMessageCodec::decode(message).get<std::string>();
    reply(StandardMessageCodec::encode("got " + text));
  });
  // Sends from a thread of its own and is joined before the event loop runs. Send must therefore
  // return without waiting for the UI thread, or the join would deadlock.
  std::thread sender([messenger, &nativeGot, &nativeGotEmpty] {
    messenger->Send("app/inbox", StandardMessageCodec::encode("hello"),
                    [&nativeGot](const std::uint8_t* data, std::size_t size) {
                      EXPECT_TRUE(onUiThread());
                      nativeGot = StandardMessageCodec::decode({data, size}).get<std::string>();
                    });
    // No application handler exists for this channel, so the reply must come back with size zero.
    messenger->Send("app/nobody", StandardMessageCodec::encode(1),
                    [&nativeGotEmpty](const std::uint8_t*, std::size_t size) { nativeGotEmpty = size == 0; });
  });
  sender.join();
  ASSERT_TRUE(waitUntil([&] { return nativeGot.has_value() && nativeGotEmpty.has_value(); }));
  EXPECT_EQ(*nativeGot, "got hello");
  EXPECT_TRUE(*nativeGotEmpty);
}

TEST(InProcessPlugin, MessagesStillQueuedWhenTheHostGoesGetAnEmptyReplyOnce) {
  auto host = std::make_unique<PluginHost>();
  native::BinaryMessenger* messenger = nullptr;
  host->registerPlugin(
      [&](ZelkPluginRegistrar* handle) { messenger = native::PluginRegistrar::ForHandle(handle)->messenger(); });
  bool appSawMessage = false;
  host->setMessageHandler("app/inbox", [&](PluginHost::Bytes, PluginHost::AppReply) { appSawMessage = true; });
  std::vector<std::size_t> replySizes;
  // The event loop does not run between these sends and the reset, so all three messages are still
  // queued when the host goes. Send still returns true for each: accepted does not mean delivered.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(messenger->Send("app/inbox", StandardMessageCodec::encode(i),
                                [&replySizes](const std::uint8_t*, std::size_t size) { replySizes.push_back(size); }));
  }
  host.reset();
  // Runs whatever is still posted, so a second reply to the same message would show up as an extra
  // entry in the list.
  QCoreApplication::processEvents();
  EXPECT_FALSE(appSawMessage);
  EXPECT_EQ(replySizes, (std::vector<std::size_t>{0, 0, 0}));
}

TEST(InProcessPlugin, RegistrarIsDestroyedWithTheHostAndSendsFailAfterwards) {
  const ZelkMessenger* raw = nullptr;
  bool pluginDestroyed = false;
  // Reports its own destruction through a flag that outlives the host.
  struct Probe : native::Plugin {
    explicit Probe(bool& flag) : destroyed(flag) {}
    ~Probe() override { destroyed = true; }
    bool& destroyed;
  };
  {
    PluginHost host;
    host.registerPlugin([&](ZelkPluginRegistrar* handle) {
      auto* registrar = native::PluginRegistrar::ForHandle(handle);
      registrar->AddPlugin(std::make_unique<Probe>(pluginDestroyed));
      // The channel object is a temporary, yet the call below must still be answered, so the
      // handler has to stay registered after the channel is gone.
      native::MethodChannel(registrar->messenger(), "probe")
          .SetMethodCallHandler(
              [](const native::MethodCall&, std::unique_ptr<native::MethodResult> result) { result->Success(true); });
      raw = handle->messenger;
    });
    EXPECT_EQ(runTask(MethodChannel(host, "probe").invokeMethod("any")), EncodableValue(true));
  }
  EXPECT_TRUE(pluginDestroyed);
  const auto message = StandardMessageCodec::encode(1);
  // The raw messenger is used after the host's scope has ended, so the struct and its host_data
  // must outlive the host. A result of 0 means the message was refused.
  EXPECT_EQ(raw->send(raw->host_data, "probe", message.data(), message.size(), nullptr, nullptr), 0);
  raw->send_response(raw->host_data, 1, message.data(), message.size());  // ignored, no crash
}

}  // namespace
}  // namespace zelk::channels
