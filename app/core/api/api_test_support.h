#pragma once

// Test helpers for the backend client: a scripted transport for virtual-time tests,
// a log capture, a tracker for tasks that run while a virtual clock is advanced and checks of
// how they ended.

#include "app/core/api/api_exception.h"
#include "app/core/api/http_transport.h"
#include "app/core/services/logger.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

namespace zelk::api::testing {

class FakeTransport final : public HttpTransport {
 public:
  struct Step {
    std::optional<TransportReply> reply;
    std::optional<FailureKind> failure;
    bool sent = true;
    bool socketError = false;
  };

  [[nodiscard]] static Step json(int status, const Json& body, HttpHeaders headers = {}) {
    TransportReply reply;
    reply.statusCode = status;
    reply.headers = std::move(headers);
    reply.body = QByteArray::fromStdString(body.dump());
    return Step{reply, std::nullopt};
  }
  [[nodiscard]] static Step fail(FailureKind kind, bool sent, bool socketError = false) {
    return Step{std::nullopt, kind, sent, socketError};
  }

  void push(Step step) { script.push_back(std::move(step)); }

  QCoro::Task<TransportReply> perform(HttpRequest request, Duration, std::optional<Duration> sendTimeout,
                                      Duration receiveTimeout) override {
    requests.push_back(request);
    sendTimeouts.push_back(sendTimeout);
    receiveTimeouts.push_back(receiveTimeout);
    Step step = fallback;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.failure) {
      HttpFailure failure(*step.failure, request, QStringLiteral("scripted failure"));
      failure.requestSent = step.sent;
      failure.socketError = step.socketError;
      throw failure;
    }
    co_return *step.reply;
  }

  std::deque<Step> script;
  Step fallback = json(200, Json::object());
  std::vector<HttpRequest> requests;
  std::vector<std::optional<Duration>> sendTimeouts;
  std::vector<Duration> receiveTimeouts;
};

// Collects the logger's lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    app::Logger::setSink([this](const QString& line) { lines.append(line); });
  }
  ~LogCapture() { app::Logger::setSink({}); }
  [[nodiscard]] QString all() const { return lines.join(QLatin1Char('\n')); }
  QStringList lines;
};

template <typename T>
struct Pending {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};
struct Done {};

template <typename T>
QCoro::Task<> trackInto(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
  try {
    pending->value.emplace(co_await std::move(task));
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
}

inline QCoro::Task<> trackInto(QCoro::Task<> task, std::shared_ptr<Pending<Done>> pending) {
  try {
    co_await std::move(task);
    pending->value.emplace();
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
}

// Starts the task now; it goes on in the background (a dropped task detaches).
template <typename T>
std::shared_ptr<Pending<T>> track(QCoro::Task<T>&& task) {
  auto pending = std::make_shared<Pending<T>>();
  trackInto(std::move(task), pending);
  return pending;
}
inline std::shared_ptr<Pending<Done>> track(QCoro::Task<>&& task) {
  auto pending = std::make_shared<Pending<Done>>();
  trackInto(std::move(task), pending);
  return pending;
}

// What a test checks of an ApiException, whatever member of the family it is.
struct ApiErrorView {
  QString className;
  QString message;
  std::optional<int> statusCode;
  std::optional<QString> code;
  std::optional<Json> errors;
  std::optional<FailureKind> dataKind;
};

inline std::optional<ApiErrorView> viewOf(const std::exception_ptr& error) {
  if (!error) {
    return std::nullopt;
  }
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return ApiErrorView{e.className(), e.message, e.statusCode,
                        e.code,        e.errors,  e.data ? std::optional<FailureKind>(e.data->kind) : std::nullopt};
  } catch (...) {
  }
  return std::nullopt;
}

inline std::optional<HttpFailure> failureOf(const std::exception_ptr& error) {
  if (!error) {
    return std::nullopt;
  }
  try {
    std::rethrow_exception(error);
  } catch (const HttpFailure& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// Expects the task to have ended as cancelled, "Request cancelled", whether the error reached
// the caller through the client (ApiException) or straight from the HTTP layer (HttpFailure).
// Failures name the caller's line.
inline void expectCancelled(const std::exception_ptr& error,
                            const std::source_location& where = std::source_location::current()) {
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "expectCancelled");
  ASSERT_TRUE(error) << "the task ended without an error";
  if (const auto failure = failureOf(error)) {
    EXPECT_EQ(failure->kind, FailureKind::cancelled);
    EXPECT_EQ(failure->message, QStringLiteral("Request cancelled"));
    return;
  }
  const auto view = viewOf(error);
  ASSERT_TRUE(view) << "neither an ApiException nor an HttpFailure";
  EXPECT_EQ(view->message, QStringLiteral("Request cancelled"));
  EXPECT_EQ(view->dataKind, FailureKind::cancelled);
}

}  // namespace zelk::api::testing
