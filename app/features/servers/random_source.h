#pragma once

#include <memory>
#include <random>

namespace zelk::servers {

// Uniform whole numbers for the latency figures; tests give their own.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, bound); bound is at least 1.
  [[nodiscard]] virtual int nextInt(int bound) = 0;
};

// An ordinary (not cryptographic) generator, seeded once from the system.
class DefaultRandomSource final : public RandomSource {
 public:
  DefaultRandomSource() : _engine(std::random_device{}()) {}
  [[nodiscard]] int nextInt(int bound) override { return std::uniform_int_distribution<int>(0, bound - 1)(_engine); }

 private:
  std::mt19937 _engine;
};

}  // namespace zelk::servers
