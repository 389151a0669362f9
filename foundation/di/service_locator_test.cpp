/*
 * Exercises the locator through its public templates, mostly on a fresh local object so that
 * registrations do not leak between tests. Small structs stand in for services, and their numbers
 * show which construction produced an instance. The cases cover sharing by kind of registration,
 * lookup by type, rejected registrations, factories that look up types or fail, and the lifetime
 * of held instances.
 */
#include "foundation/di/service_locator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zelk::di {
namespace {

struct Counter {
  int made = 0;
};

struct Service {
  int serial = 0;
};

struct Port {
  virtual ~Port() = default;
  [[nodiscard]] virtual std::string name() const = 0;
};

struct WindowsPort : Port {
  [[nodiscard]] std::string name() const override { return "windows"; }
};

// Repeats the locator's own list of kinds, which is private to it, so the table can name them.
enum class Kind { singleton, lazySingleton, factory };

// The two counts are running totals of constructions, taken after registration and again after two
// lookups.
struct KindCase {
  const char* label;
  Kind kind;
  int madeBeforeLookup;
  int madeAfterTwoLookups;
  bool shared;
};

class ServiceLocatorKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ServiceLocatorKindTest, SharesAndMakesInstancesByKind) {
  const auto& c = GetParam();
  ServiceLocator locator;
  Counter counter;
  // Numbers instances in the order they are made, starting at 1.
  auto make = [&counter] { return std::make_shared<Service>(Service{++counter.made}); };
  switch (c.kind) {
    case Kind::singleton:
      // Calls make() on the spot, which is why the count is already 1 before a lookup; the other
      // two kinds pass make itself.
      locator.registerSingleton<Service>(make());
      break;
    case Kind::lazySingleton:
      locator.registerLazySingleton<Service>(make);
      break;
    case Kind::factory:
      locator.registerFactory<Service>(make);
      break;
  }
  EXPECT_TRUE(locator.isRegistered<Service>());
  EXPECT_EQ(counter.made, c.madeBeforeLookup);

  const auto first = locator.get<Service>();
  const auto second = locator.get<Service>();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Compares pointers, not contents: equal means both lookups returned the same object.
  EXPECT_EQ(first == second, c.shared);
  EXPECT_EQ(counter.made, c.madeAfterTwoLookups);
  EXPECT_EQ(first->serial, 1);
}

// A lazy singleton goes from 0 to 1 construction, since the second lookup reuses the first
// instance. A factory goes from 0 to 2, with serials 1 and 2 on different objects.
INSTANTIATE_TEST_SUITE_P(Kinds, ServiceLocatorKindTest,
                         ::testing::Values(KindCase{"singleton", Kind::singleton, 1, 1, true},
                                           KindCase{"lazy", Kind::lazySingleton, 0, 1, true},
                                           KindCase{"factory", Kind::factory, 0, 2, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ServiceLocatorTest, UnregisteredTypeIsAnErrorNamingTheType) {
  ServiceLocator locator;
  EXPECT_FALSE(locator.isRegistered<Service>());
  try {
    (void)locator.get<Service>();
    FAIL() << "expected LocatorError";
  } catch (const LocatorError& error) {
    // Expects the readable name with its namespaces, so it depends on the demangling in
    // _typeName().
    EXPECT_THAT(error.what(), ::testing::HasSubstr("zelk::di::(anonymous namespace)::Service"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("not registered"));
  }
}

// The key is the type named at registration, not the dynamic type of the object, so WindowsPort
// itself stays unknown.
TEST(ServiceLocatorTest, InterfaceIsLookedUpByTheRegisteredType) {
  ServiceLocator locator;
  locator.registerSingleton<Port>(std::make_shared<WindowsPort>());
  EXPECT_EQ(locator.get<Port>()->name(), "windows");
  EXPECT_FALSE(locator.isRegistered<WindowsPort>());
}

// The kinds share one map, so a type registered as a singleton blocks the other kinds as well. The
// failed attempts must leave the first instance, serial 7, in place.
TEST(ServiceLocatorTest, RejectsSecondRegistrationAndEmptyOnes) {
  ServiceLocator locator;
  locator.registerSingleton<Service>(std::make_shared<Service>(Service{7}));
  EXPECT_THROW(locator.registerSingleton<Service>(std::make_shared<Service>()), LocatorError);
  EXPECT_THROW(locator.registerLazySingleton<Service>([] { return std::make_shared<Service>(); }), LocatorError);
  EXPECT_THROW(locator.registerFactory<Service>([] { return std::make_shared<Service>(); }), LocatorError);
  EXPECT_EQ(locator.get<Service>()->serial, 7);

  EXPECT_THROW(locator.registerSingleton<Counter>(nullptr), LocatorError);
  EXPECT_THROW(locator.registerLazySingleton<Counter>(nullptr), LocatorError);
  // A rejected empty registration must not leave an entry behind.
  EXPECT_FALSE(locator.isRegistered<Counter>());
}

TEST(ServiceLocatorTest, LazyFactoryMayLookUpTypesRegisteredAfterIt) {
  ServiceLocator locator;
  // Counter is looked up when the factory runs, not when it is registered, so it may be registered
  // later.
  locator.registerLazySingleton<Service>(
      [&locator] { return std::make_shared<Service>(Service{locator.get<Counter>()->made}); });
  locator.registerSingleton<Counter>(std::make_shared<Counter>(Counter{42}));
  EXPECT_EQ(locator.get<Service>()->serial, 42);
}

// The inner lookup finds its entry marked as under construction and throws, and the error travels
// through the factory to the outer caller. The mutex is recursive, so the same thread reaches that
// check instead of blocking.
TEST(ServiceLocatorTest, SelfLookupDuringConstructionIsAnErrorNotAHang) {
  ServiceLocator locator;
  int calls = 0;
  locator.registerLazySingleton<Service>([&] {
    ++calls;
    return locator.get<Service>();
  });
  locator.registerFactory<Counter>([&] { return locator.get<Counter>(); });
  EXPECT_THROW((void)locator.get<Service>(), LocatorError);
  EXPECT_THROW((void)locator.get<Counter>(), LocatorError);
  // The second lookup was refused before the factory could be entered again.
  EXPECT_EQ(calls, 1);
}

// The first call throws and stores nothing; the second returns serial 2, which is kept, so a
// further lookup gives the same pointer without a third call.
TEST(ServiceLocatorTest, FailedLazyConstructionReachesCallerAndIsRetried) {
  ServiceLocator locator;
  int calls = 0;
  locator.registerLazySingleton<Service>([&]() -> std::shared_ptr<Service> {
    if (++calls == 1) {
      throw std::runtime_error("not yet");
    }
    return std::make_shared<Service>(Service{calls});
  });
  EXPECT_THROW((void)locator.get<Service>(), std::runtime_error);
  const auto made = locator.get<Service>();
  EXPECT_EQ(made->serial, 2);
  EXPECT_EQ(locator.get<Service>(), made);

  // A factory that returns an empty pointer counts as a failure; the caller does not receive null.
  locator.registerFactory<Counter>([] { return std::shared_ptr<Counter>(); });
  EXPECT_THROW((void)locator.get<Counter>(), LocatorError);
}

TEST(ServiceLocatorTest, KeepsInstancesAliveUntilReset) {
  ServiceLocator locator;
  // Observes the object without owning it; once the inner scope ends, the locator holds the only
  // owning reference.
  std::weak_ptr<Service> held;
  {
    auto service = std::make_shared<Service>();
    held = service;
    locator.registerSingleton<Service>(service);
  }
  EXPECT_FALSE(held.expired());
  locator.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(locator.isRegistered<Service>());
  locator.registerSingleton<Service>(std::make_shared<Service>());
  EXPECT_TRUE(locator.isRegistered<Service>());
}

TEST(ServiceLocatorTest, InstanceIsOnePerProcess) {
  auto& locator = ServiceLocator::instance();
  EXPECT_EQ(&locator, &ServiceLocator::instance());
  // The instance outlives each test, so it is emptied before use and again at the end.
  locator.reset();
  locator.registerSingleton<Service>(std::make_shared<Service>(Service{3}));
  EXPECT_EQ(ServiceLocator::instance().get<Service>()->serial, 3);
  locator.reset();
}

}  // namespace
}  // namespace zelk::di
