/*
 * Checks how holders are offered, found and closed along the widget tree, and how followers pass
 * on states for as long as their widget lives. A small counter bloc serves as the holder in both
 * groups; it can write a tag to a list when it closes, which makes the closing order visible. The
 * follower tests compare results right after add(), without running an event loop.
 */
#include "foundation/view/provider.h"

#include "foundation/bloc/bloc.h"
#include "foundation/view/state_follower.h"
#include "foundation/view/value_notifier.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace zelk::view {
namespace {

struct Increment {
  int by = 1;
  bool operator==(const Increment&) const = default;
};
using CounterEvent = std::variant<Increment>;

class CounterBloc : public bloc::Bloc<CounterEvent, int> {
 public:
  explicit CounterBloc(std::vector<QString>* closed = nullptr, QString tag = {})
      : Bloc(QStringLiteral("CounterBloc"), 0), _closed(closed), _tag(std::move(tag)) {
    on<Increment>([this](Increment e) -> QCoro::Task<> {
      emit(state() + e.by);
      co_return;
    });
  }
  void close() override {
    // Asked before the base class closes, so a second close() leaves no second tag.
    if (_closed && !isClosed()) {
      _closed->push_back(_tag);
    }
    Bloc::close();
  }

 private:
  std::vector<QString>* _closed;
  QString _tag;
};

// Behaves like its base but has its own typeid, which is what a lookup compares.
class OtherBloc : public CounterBloc {
 public:
  using CounterBloc::CounterBloc;
};

TEST(Provider, HoldersAreMadeAtTheFirstLookupAndTheNearestWins) {
  QWidget root;
  auto* inner = new QWidget(&root);
  // The unnamed widget between inner and view offers nothing, so a lookup from view has to climb
  // past it.
  auto* view = new QWidget(new QWidget(inner));
  int made = 0;
  Provider<CounterBloc>::create(&root, [&] {
    ++made;
    return std::make_shared<CounterBloc>();
  });
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(Provider<CounterBloc>::isMade(view));
  const auto first = Provider<CounterBloc>::of(view);
  ASSERT_TRUE(first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Provider<CounterBloc>::of(&root), first) << "the owner sees its own offer";
  EXPECT_EQ(Provider<CounterBloc>::of(view), first) << "made once";

  // The root's holder already exists, yet the next lookup from view stops at inner: the walk up
  // starts afresh each time and no earlier result is remembered.
  const auto nearer = std::make_shared<CounterBloc>();
  Provider<CounterBloc>::value(inner, nearer);
  EXPECT_EQ(Provider<CounterBloc>::of(view), nearer);
  EXPECT_EQ(Provider<CounterBloc>::of(&root), first);

  QWidget outside;
  EXPECT_EQ(Provider<CounterBloc>::of(&outside), nullptr);
  EXPECT_EQ(Provider<OtherBloc>::of(view), nullptr) << "by exact type";
}

TEST(Provider, MadeHoldersAreClosedLastMadeFirstAndGivenOnesNever) {
  std::vector<QString> closed;
  // It writes to the same list as the made holders, so closing it by mistake would show up there.
  const auto given = std::make_shared<OtherBloc>(&closed, QStringLiteral("given"));
  {
    QWidget root;
    Provider<OtherBloc>::value(&root, given);
    Provider<CounterBloc>::create(&root, [&] { return std::make_shared<CounterBloc>(&closed, "counter"); });
    auto* child = new QWidget(&root);
    Provider<CounterBloc>::create(child, [&] { return std::make_shared<CounterBloc>(&closed, "child"); });
    auto* unused = new QWidget(&root);
    // Nobody looks this one up, so its factory does not run and its tag must stay out of the list.
    Provider<OtherBloc>::create(unused, [&] { return std::make_shared<OtherBloc>(&closed, "never made"); });

    // These lookups make the holders. The returned pointers are dropped at once, so the scopes
    // keep them alive.
    EXPECT_TRUE(Provider<CounterBloc>::of(&root));
    EXPECT_TRUE(Provider<CounterBloc>::of(child));
    EXPECT_TRUE(Provider<OtherBloc>::of(&root));
    delete child;
    EXPECT_EQ(closed, std::vector<QString>{"child"});
    // The root is destroyed at the end of the block and disposes again; that second pass does
    // nothing, so "counter" appears once.
    disposeProviders(&root);
    EXPECT_EQ(Provider<CounterBloc>::of(&root), nullptr) << "nothing after disposal";
  }
  EXPECT_EQ(closed, (std::vector<QString>{"child", "counter"}));
  EXPECT_FALSE(given->isClosed());
}

TEST(Provider, AFactoryThatThrowsIsTriedAgain) {
  QWidget root;
  int calls = 0;
  Provider<CounterBloc>::create(&root, [&]() -> std::shared_ptr<CounterBloc> {
    if (++calls == 1) {
      // The exception leaves the entry without an instance but with its factory, so the next
      // lookup calls it again.
      throw std::runtime_error("not yet");
    }
    return std::make_shared<CounterBloc>();
  });
  EXPECT_THROW((void)Provider<CounterBloc>::of(&root), std::runtime_error);
  EXPECT_TRUE(Provider<CounterBloc>::of(&root));
  EXPECT_EQ(calls, 2);
}

TEST(StateFollower, CallsBackOnEachNewStateUntilTheWidgetGoes) {
  auto counter = std::make_shared<CounterBloc>();
  std::vector<int> seen;
  auto* widget = new QWidget();
  // The 0 comes from withCurrent, before any event; the events then give 0 + 1 = 1 and 1 + 2 = 3.
  follow(widget, counter, [&](const int& s) { seen.push_back(s); }, {.withCurrent = true});
  counter->add(Increment{});
  counter->add(Increment{2});
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3}));
  delete widget;
  counter->add(Increment{});
  EXPECT_EQ(seen.size(), 3u) << "cancelled with the widget";
}

TEST(StateFollower, AFilterSeesTheStateBeforeEvenWhenThatOneWasFilteredOut) {
  auto counter = std::make_shared<CounterBloc>();
  std::vector<std::pair<int, int>> asked;
  std::vector<int> seen;
  QWidget widget;
  auto* follower = follow(&widget, counter, [&](const int& s) { seen.push_back(s); },
                          {.when = [&](const int& before, const int& next) {
                            asked.emplace_back(before, next);
                            // The states 1 to 4 arrive and only 2 and 4 pass. The last question is
                            // (3, 4) and not (2, 4), because `before` is the previous state even
                            // if it was not delivered.
                            return next % 2 == 0;
                          }});
  for (int i = 0; i < 4; ++i) {
    counter->add(Increment{});
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  follower->cancel();
  // This takes the state from 4 to 6, which the filter would let through, so only the cancel keeps
  // it out.
  counter->add(Increment{2});
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StateFollower, KeepsWhatItFollowsAliveAndFollowsValueNotifiers) {
  std::weak_ptr<CounterBloc> weak;
  QWidget widget;
  {
    auto counter = std::make_shared<CounterBloc>();
    weak = counter;
    follow(&widget, counter, [](const int&) {});
  }
  // The local pointer is gone by now, so what keeps the counter alive is the follower on the still
  // living widget.
  EXPECT_FALSE(weak.expired());

  auto index = std::make_shared<ValueNotifier<int>>(2);
  std::vector<int> seen;
  follow(
      &widget, index, [&](const int& v) { seen.push_back(v); }, true);
  // Setting the value it already has reports nothing, so 2 is seen once.
  index->setValue(2);
  index->setValue(4);
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
}

}  // namespace
}  // namespace zelk::view
