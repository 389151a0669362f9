#include "plugin/windows/vevidad_plugin.h"

#include "foundation/channels/native/event_channel.h"
#include "foundation/channels/native/method_channel.h"
#include "plugin/windows/app_path.h"
#include "plugin/windows/method_dispatcher.h"
#include "plugin/windows/runtime_initializer.h"
#include "plugin/windows/status_event_stream.h"

#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelk::plugin {

namespace native = channels::native;

namespace {

// Written once on the platform thread at registration, read only afterwards.
std::string& appDirectory() {
  static std::string directory;
  return directory;
}

// The service probe (up to five tries, 2 s when it is absent) runs on a thread of its own, so
// the application's first frame does not wait for it. Calls that come meanwhile wait in
// `held` and are served in order by that thread once it is done; `ready` is set only when
// nothing is held any more, and from then on every call is served on the platform thread.
struct HeldCall {
  std::string method;
  channels::EncodableValue arguments;
  std::unique_ptr<native::MethodResult> result;
};
struct Initialisation {
  std::mutex lock;
  bool started = false;
  bool ready = false;
  std::deque<HeldCall> held;
};
Initialisation& initialisation() {
  // Never destroyed: the probe thread may still run at process exit.
  static auto* state = new Initialisation;
  return *state;
}

MethodDispatcher& dispatcher() {
  // Never destroyed: detached workers may still use it at process exit.
  static auto* instance = new MethodDispatcher(VpnRuntime::Instance(), RelayProxyManager::Instance(),
                                               ServicePipeClient::Default(), ExecutablePath);
  return *instance;
}

class ChannelReply final : public MethodReply {
 public:
  explicit ChannelReply(std::unique_ptr<native::MethodResult> result) : _result(std::move(result)) {}
  void Success(const channels::EncodableValue& value) override { _result->Success(value); }
  void Error(const std::string& code, const std::string& message) override { _result->Error(code, message); }
  void NotImplemented() override { _result->NotImplemented(); }

 private:
  std::unique_ptr<native::MethodResult> _result;
};

class ChannelStatusSink final : public StatusSink {
 public:
  explicit ChannelStatusSink(std::unique_ptr<native::EventSink> sink) : _sink(std::move(sink)) {}
  void Send(const channels::EncodableValue& event) override { _sink->Success(event); }

 private:
  std::unique_ptr<native::EventSink> _sink;
};

// Serves "ver.ivedavu/vpn_events" from the runtime's state.
class VpnEventStreamHandler final : public native::StreamHandler {
 public:
  VpnEventStreamHandler() : _stream([] { return VpnRuntime::Instance().GetStatusInfo(); }) {}

  std::unique_ptr<native::StreamHandlerError> OnListen(const channels::EncodableValue&,
                                                       std::unique_ptr<native::EventSink> events) override {
    _stream.Listen(std::make_unique<ChannelStatusSink>(std::move(events)));
    return nullptr;
  }

  std::unique_ptr<native::StreamHandlerError> OnCancel(const channels::EncodableValue&) override {
    _stream.Cancel();
    return nullptr;
  }

 private:
  StatusEventStream _stream;
};

}  // namespace

namespace {

void serve(const std::string& method, const channels::EncodableValue& arguments,
           std::unique_ptr<native::MethodResult> result) {
  dispatcher().HandleMethodCall(method, arguments, std::make_unique<ChannelReply>(std::move(result)));
}

void initialiseAndServeHeld() {
  InitializeRuntime(VpnRuntime::Instance(), RelayProxyManager::Instance(), appDirectory());
  auto& state = initialisation();
  for (;;) {
    std::unique_lock guard(state.lock);
    if (state.held.empty()) {
      state.ready = true;
      return;
    }
    auto call = std::move(state.held.front());
    state.held.pop_front();
    guard.unlock();
    serve(call.method, call.arguments, std::move(call.result));
  }
}

// Serves the call now, or holds it for the probe thread while the probe runs.
void serveOrHold(const native::MethodCall& call, std::unique_ptr<native::MethodResult> result) {
  auto& state = initialisation();
  {
    std::lock_guard guard(state.lock);
    if (!state.ready) {
      state.held.push_back(HeldCall{call.methodName(), call.arguments(), std::move(result)});
      return;
    }
  }
  serve(call.methodName(), call.arguments(), std::move(result));
}

}  // namespace

bool EnsureRuntimeInitialized() {
  auto& state = initialisation();
  {
    std::lock_guard guard(state.lock);
    if (state.started) {
      return true;
    }
    state.started = true;
  }
  appDirectory() = GetAppDirectory();
  try {
    std::thread(initialiseAndServeHeld).detach();
  } catch (const std::system_error&) {
    // Without a thread the probe runs here, as it always did.
    initialiseAndServeHeld();
  }
  return true;
}

void VeviDadPlugin::RegisterWithRegistrar(native::PluginRegistrar* registrar) {
  auto methods = std::make_shared<native::MethodChannel>(registrar->messenger(), kMethodChannel);
  auto handler = std::make_unique<VpnEventStreamHandler>();
  {
    native::EventChannel events(registrar->messenger(), kEventChannel);
    events.SetStreamHandler(std::move(handler));
  }
  auto plugin = std::make_unique<VeviDadPlugin>();
  methods->SetMethodCallHandler(
      [methods](const native::MethodCall& call, std::unique_ptr<native::MethodResult> result) {
        EnsureRuntimeInitialized();
        serveOrHold(call, std::move(result));
      });
  registrar->AddPlugin(std::move(plugin));
  EnsureRuntimeInitialized();
}

}  // namespace zelk::plugin
