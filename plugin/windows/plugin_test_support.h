/*
 * Turns the answer to a method call into a plain value that a test can wait for and compare. A
 * RecordingReply converts whichever callback it gets into an Answer and puts it into an AnswerBox,
 * on which the test waits. Reply and test share the box by shared_ptr, so the code under test may
 * drop the reply at any time without taking the answer with it.
 */
#pragma once

#include "foundation/channels/encodable_value.h"
#include "plugin/windows/method_reply.h"
#include "plugin/windows/service_pipe_client.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace zelk::plugin::testing {

// What a method call was answered with.
struct Answer {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::Success;
  channels::EncodableValue value;
  std::string code;
  std::string message;

  static Answer success(channels::EncodableValue value) { return {Kind::Success, std::move(value), {}, {}}; }
  static Answer error(std::string code, std::string message) {
    return {Kind::Error, {}, std::move(code), std::move(message)};
  }
  static Answer notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }

  // Compares the texts as well as the kind, so an expected error must match its message exactly.
  friend bool operator==(const Answer&, const Answer&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Success:
      // Only the index is printed, so two unequal successes can look the same in a failure
      // message.
      return out << "success(kind " << answer.value.index() << ")";
    case Answer::Kind::Error:
      return out << "error(" << answer.code << ", \"" << answer.message << "\")";
    case Answer::Kind::NotImplemented:
      return out << "not implemented";
  }
  return out;
}

// Collects the one answer of a call, from whichever thread sends it.
class AnswerBox {
 public:
  void put(Answer answer) {
    std::lock_guard lock(_mutex);
    // Counts every answer, though only the first is kept: a call answered twice gives count() 2
    // while wait() still returns the first answer.
    ++_count;
    if (!_answer) {
      _answer = std::move(answer);
    }
    _ready.notify_all();
  }

  // The predicate makes an answer that came before the wait return at once. Yields nullopt when
  // the time runs out, and a copy otherwise, so it can be called again.
  [[nodiscard]] std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(_mutex);
    _ready.wait_for(lock, timeout, [this] { return _answer.has_value(); });
    return _answer;
  }

  // Does not wait: a second answer that arrives later is not in the number.
  [[nodiscard]] int count() {
    std::lock_guard lock(_mutex);
    return _count;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _ready;
  std::optional<Answer> _answer;
  int _count = 0;
};

class RecordingReply final : public MethodReply {
 public:
  explicit RecordingReply(std::shared_ptr<AnswerBox> box) : _box(std::move(box)) {}
  void Success(const channels::EncodableValue& value) override { _box->put(Answer::success(value)); }
  void Error(const std::string& code, const std::string& message) override { _box->put(Answer::error(code, message)); }
  void NotImplemented() override { _box->put(Answer::notImplemented()); }

 private:
  std::shared_ptr<AnswerBox> _box;
};

// A pipe client on the stand-in's socket with short waits.
inline ServicePipeClient clientFor(const zelk::testing::FakeVpnService& service,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
  return ServicePipeClient(pipe::makePipeTransport(service.settings(wait)));
}

}  // namespace zelk::plugin::testing
