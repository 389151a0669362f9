// A plugin library for the host tests: a method channel whose answers come from
// the UI thread or from worker threads, and an event channel fed by a thread.
#include "foundation/channels/native/event_channel.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/plugin_abi.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace zelk::channels;
using namespace zelk::channels::native;

// Atomic because worker threads and channel callbacks change these counters while a "stats" call
// may read them.
std::atomic<int> finishedWorkers{0};
std::atomic<int> cancels{0};
std::atomic<int> liveStreams{0};

// Hashes the thread id into an integer that can travel in a message; equal ids give equal tags.
std::int64_t threadTag() { return static_cast<std::int64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())); }

std::int64_t intArg(const EncodableValue& args, const char* key, std::int64_t fallback) {
  const auto* value = args.find(key);
  return value != nullptr && value->asInt64() ? *value->asInt64() : fallback;
}

// Runs at most one worker thread at a time. The worker reads members through this, so it must be
// joined before the object goes away.
class CountingStream : public StreamHandler {
 public:
  ~CountingStream() override { _stop(); }

  std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                               std::unique_ptr<EventSink> events) override {
    // Tested before _stop(), so a refused listen leaves a running stream alone.
    if (const auto* refuse = arguments.find("refuse"); refuse != nullptr && refuse->is<bool>() && refuse->get<bool>()) {
      return std::make_unique<StreamHandlerError>(StreamHandlerError{"REFUSED", "not now", EncodableValue(7)});
    }
    // Assigning to a std::thread that is still joinable ends the process, so the earlier worker is
    // joined first.
    _stop();
    // A negative count, the default, means events flow until _stop() clears the flag.
    const std::int64_t count = intArg(arguments, "count", -1);
    // Set before the thread starts; otherwise the worker could read false and leave its loop at
    // once.
    _running = true;
    ++liveStreams;
    _thread = std::thread([this, count, sink = std::shared_ptr<EventSink>(std::move(events))] {
      for (std::int64_t i = 0; _running && (count < 0 || i < count); ++i) {
        sink->Success(EncodableMap{{"n", i}, {"thread", threadTag()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // A count of 3 sends n = 0, 1, 2, then an error carrying 3, then the end. An endless stream
      // stops without either.
      if (count >= 0) {
        sink->Error("STREAM_ERROR", "after the last event", EncodableValue(count));
        sink->EndOfStream();
        sink->Success("ignored after the end");
      }
    });
    return nullptr;
  }

  std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue&) override {
    _stop();
    // Counted after the join, so a higher number means the worker has already finished.
    ++cancels;
    return nullptr;
  }

 private:
  void _stop() {
    // Cleared before joining, or an endless worker would never return. The joinable check allows
    // repeated calls and lowers liveStreams once per started thread; a stream that ran out by
    // itself still counts as live until then.
    _running = false;
    if (_thread.joinable()) {
      _thread.join();
      --liveStreams;
    }
  }

  std::atomic<bool> _running{false};
  std::thread _thread;
};

void handleCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const auto& name = call.methodName();
  if (name == "echo") {
    result->Success(call.arguments());
  } else if (name == "echoFromThread") {
    const auto delay = std::chrono::milliseconds(intArg(call.arguments(), "delayMs", 0));
    // Takes ownership of the result and copies the arguments, because the detached thread can
    // outlive this call.
    std::thread([result = std::move(result), arguments = call.arguments(), delay]() mutable {
      std::this_thread::sleep_for(delay);
      result->Success(EncodableMap{{"echo", arguments}, {"thread", threadTag()}});
      // Destroyed before the counter rises, so a counted worker no longer holds its result.
      result.reset();
      ++finishedWorkers;
    }).detach();
  } else if (name == "whereAmI") {
    result->Success(threadTag());
  } else if (name == "fail") {
    result->Error("BAD_THING", "it failed", EncodableMap{{"reason", "test"}});
  } else if (name == "drop") {
    // Destroys the result without giving an answer.
    result.reset();
  } else if (name == "stats") {
    result->Success(EncodableMap{
        {"finishedWorkers", finishedWorkers.load()}, {"cancels", cancels.load()}, {"liveStreams", liveStreams.load()}});
  } else {
    result->NotImplemented();
  }
}

class TestPlugin : public Plugin {};

}  // namespace

// C linkage keeps the exported symbol's name unmangled, so it can be found by that exact name.
extern "C" ZELK_PLUGIN_EXPORT void VeviDadPluginRegisterWithRegistrar(ZelkPluginRegistrar* handle) {
  auto* registrar = PluginRegistrar::ForHandle(handle);
  if (registrar == nullptr) {
    return;
  }
  MethodChannel(registrar->messenger(), "test/methods").SetMethodCallHandler(&handleCall);
  EventChannel(registrar->messenger(), "test/events").SetStreamHandler(std::make_unique<CountingStream>());
  registrar->AddPlugin(std::make_unique<TestPlugin>());
}
