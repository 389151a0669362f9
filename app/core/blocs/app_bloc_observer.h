#pragma once

#include "foundation/bloc/bloc_observer.h"

namespace zelk::app {

// Reports every state holder's error once, as "BLoC Error: <holder>".
class AppBlocObserver : public bloc::BlocObserver {
 public:
  void onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace) override;
};

}  // namespace zelk::app
