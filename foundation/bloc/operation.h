#pragma once

#include <cstdint>
#include <memory>

namespace zelk::bloc {

namespace detail {
struct BlocCore;
}  // namespace detail

// One run of a handler that a later run supersedes, such as a connect that a disconnect
// takes over. A handler takes one before its first co_await and checks it after every
// await before touching the holder:
//
//   QCoro::Task<> _onConnect(Connect event) {
//     auto op = begin();
//     co_await _service->connect(event.server);
//     if (!op.current()) co_return;
//     emit(Connected{...});
//   }
//
// current() is false once the holder is destroyed or a newer operation has begun;
// alive() only says whether the holder still exists, for the clean-up an operation owes
// even after it was superseded.
class Operation {
 public:
  Operation() = default;
  Operation(std::shared_ptr<const detail::BlocCore> core, std::uint64_t generation)
      : _core(std::move(core)), _generation(generation) {}

  [[nodiscard]] bool alive() const;
  [[nodiscard]] bool current() const;
  [[nodiscard]] std::uint64_t generation() const { return _generation; }

 private:
  std::shared_ptr<const detail::BlocCore> _core;
  std::uint64_t _generation = 0;
};

}  // namespace zelk::bloc
