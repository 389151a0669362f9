/*
 * Drives a holder with slow handlers on a virtual clock, so seconds of waiting pass without real
 * delay. Each handler emits a state, sleeps on the clock and logs when it woke; advance() is what
 * lets it go on. The clock and the log belong to the test and outlive the holder, which lets a
 * handler wake after the holder is destroyed.
 */
#include "foundation/bloc/bloc.h"
#include "foundation/bloc/bloc_observer.h"
#include "foundation/time/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::bloc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct Connect {};
struct Disconnect {};
using LinkEvent = std::variant<Connect, Disconnect>;

enum class Link { idle, connecting, connected, disconnecting, disconnected };

// A connection-like holder: connect takes 3 s, disconnect 0.5 s, both droppable.
class LinkBloc : public Bloc<LinkEvent, Link> {
 public:
  LinkBloc(time::Clock& clock, std::vector<std::string>& log)
      : Bloc(QStringLiteral("LinkBloc"), Link::idle), _clock(&clock), _log(&log) {
    on<Connect>([this](Connect) { return _onConnect(); }, Transformer::droppable);
    on<Disconnect>([this](Disconnect) { return _onDisconnect(); }, Transformer::droppable);
  }

 private:
  QCoro::Task<> _onConnect() {
    // The guard and the two references are taken before the sleep, because members can't be read
    // afterwards if the holder is gone.
    const auto guard = this->guard();
    auto& clock = *_clock;
    auto& log = *_log;
    emit(Link::connecting);
    co_await clock.sleep(3s);
    log.push_back("connect done at " + std::to_string(clock.elapsed().count()));
    // Checked after logging but before emit(), which needs a living holder.
    if (!guard) {
      co_return;
    }
    emit(Link::connected);
  }

  QCoro::Task<> _onDisconnect() {
    const auto guard = this->guard();
    auto& clock = *_clock;
    auto& log = *_log;
    emit(Link::disconnecting);
    co_await clock.sleep(500ms);
    log.push_back("disconnect done at " + std::to_string(clock.elapsed().count()));
    if (!guard) {
      co_return;
    }
    emit(Link::disconnected);
  }

  time::Clock* _clock;
  std::vector<std::string>* _log;
};

TEST(BlocTimingTest, DisconnectDuringConnectInterleavesAndTwinsAreDropped) {
  time::VirtualClock clock;
  std::vector<std::string> log;
  LinkBloc bloc(clock, log);
  std::vector<Link> states;
  auto sub = bloc.listen([&](const Link& s) { states.push_back(s); });

  bloc.add(Connect{});
  clock.advance(1000ms);
  bloc.add(Connect{});  // dropped: the first is still waiting
  bloc.add(Disconnect{});
  bloc.add(Disconnect{});  // dropped
  clock.advance(3000ms);

  // Disconnect began at 1000 and wakes at 1500, connect began at 0 and wakes at 3000. Each reads
  // its own wake time, although the advance runs on to 4000.
  EXPECT_THAT(log, ElementsAre("disconnect done at 1500", "connect done at 3000"));
  EXPECT_THAT(states, ElementsAre(Link::connecting, Link::disconnecting, Link::disconnected, Link::connected));

  bloc.add(Connect{});  // the first connect has ended: handled again
  clock.advance(3000ms);
  // Begun at 4000, plus 3000 of sleep.
  EXPECT_EQ(log.back(), "connect done at 7000");
}

TEST(BlocTimingTest, HolderDestroyedDuringAWaitIsLeftAlone) {
  time::VirtualClock clock;
  std::vector<std::string> log;
  auto bloc = std::make_unique<LinkBloc>(clock, log);
  bloc->add(Connect{});
  bloc.reset();
  clock.advance(3000ms);
  EXPECT_THAT(log, ElementsAre("connect done at 3000"));
}

}  // namespace
}  // namespace zelk::bloc
