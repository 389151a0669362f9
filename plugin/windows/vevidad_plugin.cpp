#include "plugin/windows/vevidad_plugin.h"

#include "foundation/channels/native/event_channel.h"
#include "foundation/channels/native/method_channel.h"
#include "plugin/windows/app_path.h"
#include "plugin/windows/method_dispatcher.h"
#include "plugin/windows/runtime_initializer.h"
#include "plugin/windows/status_event_stream.h"

#include <memory>

namespace zelk::plugin {

namespace native = channels::native;

namespace {

// Written once on the platform thread at registration, read only afterwards.
std::string& appDirectory() {
  static std::string directory;
  return directory;
}
bool runtimeInitialized = false;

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

bool EnsureRuntimeInitialized() {
  if (runtimeInitialized) {
    return true;
  }
  appDirectory() = GetAppDirectory();
  InitializeRuntime(VpnRuntime::Instance(), RelayProxyManager::Instance(), appDirectory());
  runtimeInitialized = true;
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
        dispatcher().HandleMethodCall(call.methodName(), call.arguments(),
                                      std::make_unique<ChannelReply>(std::move(result)));
      });
  registrar->AddPlugin(std::move(plugin));
  EnsureRuntimeInitialized();
}

}  // namespace zelk::plugin
