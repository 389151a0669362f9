// The real plugin library loaded while the service is absent: registration
// still completes, methods are served, and a connect finds the service later.

#include "foundation/channels/method_channel.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/windows/plugin_test_support.h"
#include "testing/support/task_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zelk::plugin {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using testing::Answer;
using zelk::testing::FakeVpnService;
using namespace std::chrono_literals;

// Standard error, where the plugin's diagnostics go here, captured into a file.
class CapturedStderr {
 public:
  // Redirects the descriptor itself, so output written by the loaded library is caught as well.
  // The process id in the name keeps test processes running at the same time out of each other's
  // file.
  CapturedStderr() : _path("/tmp/zelk-plugin-stderr-" + std::to_string(::getpid())) {
    // Text still buffered has to leave through the old descriptor, or it would turn up in the
    // capture file.
    std::fflush(stderr);
    _saved = ::dup(STDERR_FILENO);
    const int file = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~CapturedStderr() {
    release();
    ::unlink(_path.c_str());
  }
  // Puts the original descriptor back. Setting _saved to -1 makes a second call do nothing, so the
  // destructor may follow an early release.
  void release() {
    if (_saved >= 0) {
      std::fflush(stderr);
      ::dup2(_saved, STDERR_FILENO);
      ::close(_saved);
      _saved = -1;
    }
  }
  // Reads the file through a stream of its own, so it also works while capturing goes on and
  // returns what has been written so far. Searching backwards from position 0 matches a prefix
  // only at the start of the line.
  [[nodiscard]] std::vector<std::string> pluginLines() const {
    std::ifstream in(_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VeviDadPlugin: ", 0) == 0 || line.rfind("VpnRuntime: ", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  // Leaves the text unfiltered, so the search for secrets also covers lines without a plugin
  // prefix.
  [[nodiscard]] std::string all() const {
    std::ifstream in(_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string _path;
  int _saved = -1;
};

// Runs the call to its end and turns the two channel exceptions into answers, so that every
// expectation can be one comparison. A platform error without a message counts as an empty
// message.
Answer invoke(channels::PluginHost& host, const std::string& method, EncodableValue args = {}) {
  const channels::MethodChannel channel(host, "ver.ivedavu/vpn_methods");
  try {
    return Answer::success(zelk::testing::runTask(channel.invokeMethod(method, std::move(args))));
  } catch (const channels::PlatformException& error) {
    return Answer::error(error.code(), error.message().value_or(""));
  } catch (const channels::MissingPluginException&) {
    return Answer::notImplemented();
  }
}

TEST(PluginWithoutService, RegistersRetriesAndFindsTheServiceAtConnect) {
  FakeVpnService service;  // its socket directory, no service yet
  ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
  ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
  const std::string failure = ": VPN service not running. Please ensure VeviDAD Service is installed and started.";

  // Capturing starts before the load, because the plugin's first expected line is written early
  // on.
  CapturedStderr captured;
  channels::PluginHost host;
  const auto started = std::chrono::steady_clock::now();
  host.load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
  const auto took = std::chrono::steady_clock::now() - started;
  // The probes go on beside the application: its first frame does not wait for them. The
  // load's time is mostly the library's own loading, slow on a loaded machine, so what is
  // checked is that the probes, begun at its end, are not over when it returns.
  const auto atReturn = captured.pluginLines();
  std::printf("[ figures  ] the plugin loaded in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_THAT(atReturn, ::testing::Not(::testing::Contains(::testing::HasSubstr("init failed after retries"))));

  // A call made meanwhile waits for them: four pauses of 500 ms, from the load's end.
  EXPECT_EQ(invoke(host, "getStatus"), Answer::success(EncodableMap{{"status", "error"}}));
  const auto answered = std::chrono::steady_clock::now() - started;
  // Five attempts have four pauses between them: 4 x 500 ms = 2000 ms.
  EXPECT_GE(answered, 2000ms);
  // Subtracting the load time leaves the wait after load() returned, so a slow load cannot break
  // this limit.
  EXPECT_LT(answered - took, 4000ms);
  EXPECT_EQ(invoke(host, "checkServiceStatus"), Answer::success(EncodableMap{{"running", false},
                                                                             {"installed", false},
                                                                             {"status_code", "NOT_RUNNING"},
                                                                             {"message", "VPN service not running"}}));
  // The password and access code also serve as markers that the captured text is searched for at
  // the end.
  const EncodableMap config{
      {"h2_password", "hunter2-secret"}, {"host", "198.51.100.1"}, {"access_code", "ZELK-SECRET-CODE"}};
  // This connect probes once more and fails, which accounts for the first "retrying service check"
  // line expected below.
  EXPECT_EQ(invoke(host, "connect", EncodableMap{{"config", config}}),
            Answer::error("CONNECT_FAILED",
                          "VPN service not running. Please restart the application or check if VeviDAD Service is "
                          "installed."));
  EXPECT_EQ(invoke(host, "getActiveConnectionInfo"), Answer::success({}));

  // The service starts in the directory ZELK_PIPE_DIR already names, so the plugin can find it
  // without being loaded again.
  ASSERT_TRUE(service.start());
  EXPECT_EQ(invoke(host, "connect", EncodableMap{{"config", config}}), Answer::success(true));
  EXPECT_EQ(invoke(host, "disconnect"), Answer::success({}));
  EXPECT_EQ(invoke(host, "connect", EncodableMap{{"config", config}}), Answer::success(true));
  EXPECT_EQ(invoke(host, "disconnect"), Answer::success({}));
  EXPECT_EQ(service.probes(), 1) << "only the first connect probes again";
  captured.release();

  const auto lines = captured.pluginLines();
  // One directory line, five attempts and one closing line make seven; stopping here keeps the
  // fixed indexes below in range.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("VeviDadPlugin: App directory: /"));
  // The directory line takes index 0, so the attempt number is also the line's index: attempt 3 is
  // lines[3].
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_EQ(lines[static_cast<std::size_t>(attempt)],
              "VeviDadPlugin: VpnRuntime init attempt " + std::to_string(attempt) + " failed" + failure);
  }
  EXPECT_EQ(lines[6], "VeviDadPlugin: VpnRuntime init failed after retries - will retry on connect");
  // Comparing everything to the end makes an additional line fail too. The failed connect gives
  // one line, the first successful connect two, and the later connect none.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
            (std::vector<std::string>{"VpnRuntime: Not initialized, retrying service check...",
                                      "VpnRuntime: Not initialized, retrying service check...",
                                      "VpnRuntime: Service now available, initialized successfully"}));
  const std::string everything = captured.all();
  EXPECT_EQ(everything.find("hunter2-secret"), std::string::npos);
  EXPECT_EQ(everything.find("ZELK-SECRET-CODE"), std::string::npos);
}

}  // namespace
}  // namespace zelk::plugin
