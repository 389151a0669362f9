// A program started with ZELK_API_ORIGIN: the configuration record, the backend client
// and the block mode's allowlist all name that origin, and the allowlist reaches the
// outside service through the real plugin as such. Its own program, so the record is
// read here first.
#include "app/core/api/api_client.h"
#include "app/core/config/app_config.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace zelk::vpn {
namespace {

TEST(KillSwitchOrigin, TheAllowlistNamesTheOriginTheProgramWasStartedWith) {
  qputenv("ZELK_API_ORIGIN", "https://api.staging.zelk.test:8443");
  const auto& config = app::AppConfig::getConfig();
  EXPECT_EQ(config.apiBaseUrl.toStdString(), "https://api.staging.zelk.test:8443");
  // Read once: a later change of the environment moves nothing.
  qputenv("ZELK_API_ORIGIN", "https://elsewhere.zelk.test");
  EXPECT_EQ(app::AppConfig::getConfig().apiBaseUrl.toStdString(), config.apiBaseUrl.toStdString());
  EXPECT_EQ(api::ApiClientSettings::fromEnvironment().origin, QUrl(config.apiBaseUrl));
  qunsetenv("ZELK_API_ORIGIN");

  zelk::testing::FakeVpnService service;
  ASSERT_TRUE(service.start());
  ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
  channels::PluginHost host;
  host.load(QStringLiteral(ZELK_VPN_PLUGIN_PATH));
  plugin::MethodChannelVeviDadPlugin::registerWith(host);
  plugin::VeviDadPlugin::attach(&host);

  testing::runTask(KillSwitchControlService::enableKillSwitch());
  nlohmann::json sent;
  for (const auto& request : service.requests()) {
    const auto parsed = nlohmann::json::parse(request, nullptr, false);
    if (parsed.value("cmd", "") == "set_kill_switch") {
      sent = parsed;
    }
  }
  ASSERT_TRUE(sent.is_object()) << "no kill-switch command reached the service";
  EXPECT_EQ(sent["settings"]["enabled"], true);
  EXPECT_EQ(sent["settings"]["allowlist"],
            (nlohmann::json{"api.staging.zelk.test", "zelk.test", "*.zelk.test", "localhost", "127.0.0.1"}));
  plugin::VeviDadPlugin::attach(nullptr);
}

}  // namespace
}  // namespace zelk::vpn
