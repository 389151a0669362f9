#pragma once

#include <memory>

namespace zelk::async {

// Tells a coroutine whether the object that started it still exists. Take one before the
// first co_await and check it after every await before touching the object:
//
//   const auto life = _life.guard();
//   co_await _client->stop();
//   if (!life) co_return;
class LifeGuard {
 public:
  LifeGuard() = default;
  explicit LifeGuard(std::weak_ptr<const void> token) : _token(std::move(token)) {}

  [[nodiscard]] bool isAlive() const { return !_token.expired(); }
  explicit operator bool() const { return isAlive(); }

 private:
  std::weak_ptr<const void> _token;
};

// An object's life, held as a member: its guards fail once it is destroyed or end() was
// called. A copied object starts a life of its own.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) : Lifetime() {}
  Lifetime& operator=(const Lifetime&) { return *this; }

  [[nodiscard]] LifeGuard guard() const { return LifeGuard(_token); }
  // Ends the life early, e.g. when the object is disposed before it is destroyed.
  void end() { _token.reset(); }

 private:
  std::shared_ptr<const char> _token = std::make_shared<const char>();
};

}  // namespace zelk::async
