/*
 * Checks that a MethodResult sends one reply whatever happens to it: racing answers, each way of
 * ending, and a value that cannot be encoded. Each test collects the reply bytes in a Replies
 * object and counts them after the result has been destroyed, so an extra answer from the
 * destructor would show up.
 */
#include "foundation/channels/native/event_sink.h"
#include "foundation/channels/native/method_result.h"
#include "foundation/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace zelk::channels::native {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Must outlive the results that use its callback, which captures this. The mutex is needed because
// the reply comes on whichever thread answers first.
class Replies {
 public:
  BinaryMessenger::BinaryReply callback() {
    return [this](const std::uint8_t* data, std::size_t size) {
      const std::lock_guard lock(_mutex);
      _replies.emplace_back(data, data + size);
    };
  }
  std::vector<Bytes> taken() {
    const std::lock_guard lock(_mutex);
    return _replies;
  }

 private:
  std::mutex _mutex;
  std::vector<Bytes> _replies;
};

TEST(MethodResult, RacingAnswersSendExactlyOne) {
  Replies replies;
  {
    MethodResult result(replies.callback());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Even i answers with success and odd i with an error, so four threads of each kind compete.
      threads.emplace_back([&result, i] {
        if (i % 2 == 0) {
          result.Success(i);
        } else {
          result.Error("E", std::to_string(i));
        }
      });
    }
    for (auto& thread : threads) {
      // All threads must finish before result leaves the scope, since they hold a reference to it.
      thread.join();
    }
  }
  EXPECT_EQ(replies.taken().size(), 1u);
}

TEST(MethodResult, EachWayOfEndingSendsItsEnvelope) {
  struct Case {
    const char* name;
    std::function<void(MethodResult&)> finish;
    Bytes expected;
  };
  const Case cases[] = {
      {"success", [](MethodResult& r) { r.Success("ok"); }, StandardMethodCodec::encodeSuccessEnvelope("ok")},
      {"success_null", [](MethodResult& r) { r.Success(); }, StandardMethodCodec::encodeSuccessEnvelope()},
      {"error", [](MethodResult& r) { r.Error("KILL_SWITCH_FAILED", "", 3); },
       StandardMethodCodec::encodeErrorEnvelope("KILL_SWITCH_FAILED", "", 3)},
      {"not_implemented", [](MethodResult& r) { r.NotImplemented(); }, Bytes{}},
      {"dropped", [](MethodResult&) {},
       StandardMethodCodec::encodeErrorEnvelope("NO_RESULT", "The method call ended without a result")},
  };
  for (const auto& c : cases) {
    Replies replies;
    {
      // The inner scope destroys the result before the check; the "dropped" case sends its reply
      // only then.
      MethodResult result(replies.callback());
      c.finish(result);
    }
    ASSERT_EQ(replies.taken().size(), 1u) << c.name;
    EXPECT_EQ(replies.taken()[0], c.expected) << c.name;
  }
}

TEST(MethodResult, UnencodableValueSendsNothingSoTheCallerCanStillAnswer) {
  Replies replies;
  EncodableValue deep = 1;
  // The loop runs kMaxDepth + 2 times, so the number 1 ends up inside that many nested lists, past
  // the limit.
  for (int i = 0; i <= StandardMessageCodec::kMaxDepth + 1; ++i) {
    deep = EncodableList{deep};
  }
  {
    MethodResult result(replies.callback());
    EXPECT_THROW(result.Success(deep), CodecError);
    EXPECT_FALSE(result.answered());
    result.Error("ENCODING", "too deep");
  }
  ASSERT_EQ(replies.taken().size(), 1u);
  EXPECT_EQ(replies.taken()[0], StandardMethodCodec::encodeErrorEnvelope("ENCODING", "too deep"));
}

}  // namespace
}  // namespace zelk::channels::native
