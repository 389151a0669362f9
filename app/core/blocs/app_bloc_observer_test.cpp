/*
 * Drives a small bloc whose one handler throws and whose other counts, with the observer installed
 * globally and the logger writing into a list, then checks the logged lines.
 */
#include "app/core/blocs/app_bloc_observer.h"

#include "app/core/services/logger.h"
#include "foundation/bloc/bloc.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>
#include <variant>

namespace zelk::app {
namespace {

struct Explode {};
struct Count {};
using Event = std::variant<Explode, Count>;

class FragileBloc : public bloc::Bloc<Event, int> {
 public:
  FragileBloc() : Bloc(QStringLiteral("FragileBloc"), 0) {
    on<Explode>([](Explode) -> QCoro::Task<> {
      throw std::runtime_error("handler failed");
      // Never reached, but it makes the lambda a coroutine, so the throw happens inside the task.
      co_return;
    });
    on<Count>([this](Count) -> QCoro::Task<> {
      emit(state() + 1);
      co_return;
    });
  }
};

TEST(AppBlocObserverTest, HandlerErrorIsLoggedOnceWithTheHoldersName) {
  QStringList lines;
  Logger::setSink([&](const QString& line) { lines += line.split('\n'); });
  bloc::BlocObserver::setGlobal(std::make_shared<AppBlocObserver>());

  FragileBloc holder;
  holder.add(Explode{});
  holder.add(Count{});
  // Reaching 1 shows that the bloc still handles events after the failed one.
  EXPECT_TRUE(zelk::testing::waitUntil([&] { return holder.state() == 1; }));

  // Both are global, and the sink refers to the local list, so they are reset before it goes away.
  bloc::BlocObserver::setGlobal(nullptr);
  Logger::setSink({});

  ASSERT_EQ(lines.filter(QRegularExpression(R"(^\[ERROR \d)")).size(), 1);
  EXPECT_TRUE(lines[0].endsWith("] BLoC Error: FragileBloc")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "[ERROR DETAILS] handler failed");
}

}  // namespace
}  // namespace zelk::app
