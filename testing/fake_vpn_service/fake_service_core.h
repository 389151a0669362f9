#pragma once

#include "foundation/pipe/pipe_transport.h"

#include <string>
#include <vector>

namespace zelk::testing {

// One fault of the stand-in's language: KIND[=ARG][@CMD]; without @CMD it applies to every command.
struct Fault {
  std::string kind;
  std::string argument;
  std::string command;  // empty: every command

  [[nodiscard]] static Fault parse(const std::string& spec);
};

// What the command line and ZELK_FAKE_VPN_FAULTS asked for.
struct FakeServiceOptions {
  zelk::pipe::PipeSettings settings = zelk::pipe::PipeSettings::fromEnvironment();
  std::string journalPath;
  std::vector<Fault> faults;
  std::string asUser;

  // Exits with status 2 and a message on a malformed command line.
  [[nodiscard]] static FakeServiceOptions parse(int argc, char** argv);
};

// What to do with one connection once its request was read.
struct FakeServiceAnswer {
  bool close = false;  // close without a reply
  std::string reply;
};

// The service's behaviour, free of any transport: its state, its faults and
// the journal of what it was sent. Thread-safe.
class FakeServiceCore {
 public:
  explicit FakeServiceCore(FakeServiceOptions options);
  ~FakeServiceCore();
  FakeServiceCore(const FakeServiceCore&) = delete;
  FakeServiceCore& operator=(const FakeServiceCore&) = delete;

  [[nodiscard]] const FakeServiceOptions& options() const { return _options; }
  // Whether the "busy" fault leaves no free instance of the pipe.
  [[nodiscard]] bool busy() const;

  // A connection closed without a message.
  void probed();
  // Journals the request, applies its faults (a "slow" one sleeps here) and answers it.
  [[nodiscard]] FakeServiceAnswer answer(const std::string& request);

 private:
  struct State;

  FakeServiceOptions _options;
  State* _state;
};

}  // namespace zelk::testing
